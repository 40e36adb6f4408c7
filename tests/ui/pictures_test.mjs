// Pictures on a page: the viewer shows one, saves it by path, swaps it for another file,
// and undo brings the old one back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, openPage, shot, status, useApp, layoutOf, openWhole, drawn } from './harness.mjs';

useApp();

// A pdfTeX page with one JPEG on it, 200 points wide.
function jpegPagePdf() {
  const dir = path.join(work, 'tex');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('vips', ['black', path.join(dir, 'black.v'), '300', '200', '--bands', '3']);
  execFileSync('vips', ['linear', path.join(dir, 'black.v'), path.join(dir, 'photo.jpg'), '1', '90']);
  fs.writeFileSync(path.join(dir, 'doc.tex'), [
    '\\documentclass{article}\\usepackage{graphicx}',
    '\\usepackage[paperwidth=400bp,paperheight=400bp,margin=40bp]{geometry}\\pagestyle{empty}',
    '\\begin{document}Words above the picture.\\par\\includegraphics[width=200bp]{photo.jpg}\\end{document}',
  ].join('\n'));
  execFileSync('pdflatex', ['-interaction=batchmode', '-no-shell-escape', 'doc.tex'], { cwd: dir });
  return path.join(dir, 'doc.pdf');
}

async function openViewer(page) {
  await page.click('.picture-button');
  await page.waitForSelector('dialog[open] .picture-shown');
}

async function answerPrompt(page, text) {
  await page.waitForSelector('dialog[open] input');
  await page.fill('dialog[open] input', text);
  await page.keyboard.press('Enter');
}

test('view a JPEG on a page, save it by path, replace it with a PNG and undo that', async () => {
  const { page, problems } = await openPage();
  const pdf = jpegPagePdf();
  await openWhole(page, pdf);
  await drawn(page, 0);
  const [listed] = (await layoutOf(page, 0)).images;
  assert.equal(listed.w, 300);

  await openViewer(page);
  assert.match(await page.textContent('dialog[open] .picture-size'), /^300 × 200 pixels, 108 dpi$/);
  await shot(page, '50-picture-viewer');
  await page.click('dialog[open] >> text=Save…');
  const saved = path.join(work, 'saved picture.jpg');
  await answerPrompt(page, saved);
  await status(page, 'Picture saved as saved picture.jpg.');
  execFileSync('pdfimages', ['-j', pdf, path.join(work, 'pdfimages')]);
  assert.ok(fs.readFileSync(saved).equals(fs.readFileSync(path.join(work, 'pdfimages-000.jpg'))), 'the stored JPEG, byte for byte');

  const png = path.join(work, 'new.png');
  execFileSync('vips', ['black', png, '300', '200', '--bands', '3']);
  await openViewer(page);
  await page.click('dialog[open] >> text=Replace…');
  await answerPrompt(page, png);
  await status(page, 'Picture replaced.');
  const [swapped] = (await layoutOf(page, 0)).images;
  assert.notEqual(swapped.xref, listed.xref);
  assert.deepEqual(swapped.rect, listed.rect, 'the new picture fills the old box');
  await drawn(page, 0);
  await shot(page, '51-picture-replaced');

  await page.click('#tool-undo');
  await status(page, 'Undone.');
  assert.equal((await layoutOf(page, 0)).images[0].xref, listed.xref);
  assert.deepEqual(problems, []);
  await page.close();
});
