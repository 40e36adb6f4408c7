// Fixing a word from the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  work, openPage, shot, openByPath, status, drawn, useApp,
} from './harness.mjs';

useApp();

test('fix a word in the edit dialog, previewed in the document\'s own face, then undo', async () => {
  const content = path.join(work, 'words.txt');
  fs.writeFileSync(content, [
    '%%MediaBox 0 0 595 842',
    '%%Font F1 /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf',
    'BT /F1 28 Tf 72 740 Td (Hello world) Tj /F1 12 Tf 0 -60 Td (A line that stays as it is.) Tj ET',
    '',
  ].join('\n'));
  const pdf = path.join(work, 'words.pdf');
  execFileSync('mutool', ['create', '-o', pdf, content]);
  const { page, problems } = await openPage();
  await openByPath(page, pdf);
  await drawn(page, 0);

  await page.click('#tool-edit-text');
  await status(page, 'Click a word to fix it or retype its paragraph.');   // a hint, as the mark-up tools give
  await page.click('.text-word[data-text="Hello"]');
  await page.waitForSelector('dialog[open] .text-preview[data-font-loaded="true"]');
  assert.equal(await page.inputValue('dialog[open] textarea'), 'Hello world');
  const face = await page.evaluate(() => [...document.fonts].some((f) => f.family.startsWith('OzPreview') && f.status === 'loaded'));
  assert.ok(face, 'the preview font is loaded as a web font');
  await page.fill('dialog[open] textarea', 'Goodbye moon');
  assert.equal(await page.textContent('dialog[open] .text-preview'), 'Goodbye moon');
  await shot(page, '08-fix-word');
  await page.click('dialog[open] button[type="submit"]');
  await status(page, 'Line replaced using original font (LiberationSans, embedded).');
  assert.equal(await page.locator('dialog[open]').count(), 0);
  await page.waitForSelector('.text-word[data-text="Goodbye"]');

  await page.keyboard.press('Control+s');
  await status(page, 'Saved as words_edited.pdf.');
  const text = execFileSync('pdftotext', [path.join(work, 'words_edited.pdf'), '-']).toString();
  assert.match(text, /Goodbye moon/);
  assert.doesNotMatch(text, /Hello/);
  assert.match(text, /A line that stays as it is\./);

  await page.click('#tool-undo');
  await status(page, 'Undone.');
  await page.waitForSelector('.text-word[data-text="Hello"]');
  assert.deepEqual(problems, []);
  await page.close();
});

// pdfTeX writes Type 1 subsets without a space glyph: the fixed line must keep its word
// spaces for other readers, and a retyped paragraph its size, in the page's own font.
test('fix a word and retype a paragraph of a pdfTeX page in its own font', async (t) => {
  if (!fs.existsSync('/usr/bin/pdflatex')) return t.skip('pdflatex is not installed');
  const tex = path.join(work, 'tex.tex');
  fs.writeFileSync(tex, [
    '\\documentclass{article}', '\\pagestyle{empty}', '\\begin{document}',
    '\\noindent The quick brown fox jumps over the lazy dog near the river bank.', '',
    'Every paragraph of this kind is set in justified lines, so that both of its edges stand straight,',
    'and the gaps between the words stretch a little on every line but the last one, which ends where',
    'its words end and leaves the rest of the line empty for the reader.', '\\end{document}', '',
  ].join('\n'));
  execFileSync('pdflatex', ['-interaction=batchmode', '-no-shell-escape', 'tex.tex'], { cwd: work });
  const { page, problems } = await openPage();
  await openByPath(page, path.join(work, 'tex.pdf'));
  await drawn(page, 0);

  await page.click('#tool-edit-text');
  await page.click('.text-word[data-text="brown"]');
  await page.waitForSelector('dialog[open] textarea');
  const line = await page.inputValue('dialog[open] textarea');
  assert.equal(line, 'The quick brown fox jumps over the lazy dog near the river bank.');
  await page.fill('dialog[open] textarea', line.replace('brown', 'nworb'));
  await page.click('dialog[open] button[type="submit"]');
  await status(page, 'Line replaced using original font (CMR10, embedded).');
  await page.waitForSelector('.text-word[data-text="nworb"]');

  await page.click('.text-word[data-text="straight,"]');
  await page.waitForSelector('dialog[open] textarea');
  await page.check('dialog[open] input[name="whole"]');
  const paragraph = await page.inputValue('dialog[open] textarea');
  assert.match(paragraph, /^Every paragraph of this kind/);
  await page.fill('dialog[open] textarea', paragraph.replace('straight', 'thgiarts'));
  await page.click('dialog[open] button[type="submit"]');
  await status(page, 'Paragraph replaced using original font (CMR10, embedded).');

  await page.keyboard.press('Control+s');
  await status(page, 'Saved as tex_edited.pdf.');
  const read = execFileSync('pdftotext', [path.join(work, 'tex_edited.pdf'), '-'], { stdio: ['ignore', 'pipe', 'pipe'] });
  const text = read.toString().replace(/\s+/g, ' ');
  assert.match(text, /The quick nworb fox jumps over the lazy dog/);
  assert.match(text, /edges stand thgiarts, and the gaps/);
  assert.deepEqual(problems, []);
  await page.close();
});
