// Saving a translation from the page: the two save buttons of the translation panel, with
// typed paths (developer mode), checked by Poppler and qpdf.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, openPage, shot, status, useApp, makePdf, openWhole, drawn } from './harness.mjs';

useApp();

const ARABIC = [
  { index: 1, text: '\u0627\u0644\u0628\u0646\u062f | \u0627\u0644\u0645\u0628\u0644\u063a\n\u0627\u0644\u0631\u0633\u0648\u0645 | 100\n\u0627\u0644\u0636\u0631\u064a\u0628\u0629 | 20' },
  { index: 0, text: '# \u0641\u0627\u062a\u0648\u0631\u0629\n\n\u0639\u0632\u064a\u0632\u064a \u0627\u0644\u0639\u0645\u064a\u0644\u060c \u0634\u0643\u0631\u0627 \u0644\u0637\u0644\u0628\u0643.' },
];

async function answerPrompt(page, text) {
  await page.waitForSelector('dialog[open] input');
  await page.fill('dialog[open] input', text);
  await page.keyboard.press('Enter');
}

const withoutMarks = (text) => text.replace(/[\u202a-\u202e]/g, '');

test('the translation saves as text and as a PDF by typed paths', async () => {
  const { page, problems } = await openPage();
  const pdf = makePdf('Invoice_edited.pdf', 2);
  await openWhole(page, pdf);
  await drawn(page, 0);
  // The panel's cards as the panel would hand them over, under the buttons it places.
  await page.evaluate((cards) => {
    const row = TranslateSave.buttons(() => ({ tab: null, language: 'Arabic', cards }));
    row.id = 'save-row';
    document.body.append(row);
  }, ARABIC);

  await page.click('#save-row >> text=Save as PDF');
  await page.waitForSelector('dialog[open] input');
  assert.equal(await page.inputValue('dialog[open] input'), path.join(work, 'Invoice - Arabic.pdf'));
  const saved = path.join(work, 'translated');
  await answerPrompt(page, saved);
  await status(page, 'Saved translated.pdf.');
  await shot(page, '70-translation-saved-as-pdf');
  const file = saved + '.pdf';
  execFileSync('qpdf', ['--check', file]);
  const text = withoutMarks(execFileSync('pdftotext', ['-enc', 'UTF-8', file, '-']).toString());
  for (const words of ['Page 1', '\u0641\u0627\u062a\u0648\u0631\u0629', '\u0627\u0644\u0639\u0645\u064a\u0644', 'Page 2', '\u0627\u0644\u0628\u0646\u062f', 'Invoice - Arabic'])
    assert.ok(text.includes(words), words + ' in\n' + text);
  assert.ok(text.indexOf('Page 1') < text.indexOf('Page 2'), 'pages by index');
  const fonts = execFileSync('pdffonts', [file]).toString().trim().split('\n').slice(2);
  assert.ok(fonts.length > 0);
  for (const row of fonts) assert.match(row, /^[A-Z]{6}\+.* yes yes yes /, row);

  await page.click('#save-row >> text=Save as text');
  await answerPrompt(page, path.join(work, 'translated.TXT'));
  await status(page, 'Saved translated.TXT.');
  const bytes = fs.readFileSync(path.join(work, 'translated.TXT'), 'utf8');
  assert.equal(bytes, '\ufeffPage 1\n\n' + ARABIC[1].text + '\n\nPage 2\n\n' + ARABIC[0].text + '\n');

  // Nothing to save: the sentence, and no dialog.
  await page.evaluate(() => {
    const row = TranslateSave.buttons(() => ({ tab: null, language: 'Arabic', cards: [{ index: 0, text: '  ' }] }));
    row.id = 'empty-row';
    document.body.append(row);
  });
  await page.click('#empty-row >> text=Save as PDF');
  await status(page, 'Nothing translated yet.');
  assert.equal(await page.$('dialog[open]'), null);
  assert.deepEqual(problems, []);
  await page.close();
});

test('saving twice under the proposed name keeps both files', async () => {
  const { page, problems } = await openPage();
  const pdf = makePdf('Report: draft_edited.pdf', 1);
  await openWhole(page, pdf);
  await drawn(page, 0);
  await page.evaluate((cards) => {
    const row = TranslateSave.buttons(() => ({ tab: null, language: 'Farsi', cards }));
    row.id = 'twice-row';
    document.body.append(row);
  }, [{ index: 0, text: '\u0633\u0644\u0627\u0645' }]);
  const proposed = (name) => page.waitForFunction((want) => {
    const input = document.querySelector('dialog[open] input');
    return input && input.value === want;
  }, path.join(work, name));
  for (const [kind, ext] of [['PDF', '.pdf'], ['text', '.txt']]) {
    const first = 'Report- draft - Farsi' + ext;
    const second = 'Report- draft - Farsi (2)' + ext;
    await page.click(`#twice-row >> text=Save as ${kind}`);
    await proposed(first);
    await page.press('dialog[open] input', 'Enter');
    await status(page, `Saved ${first}.`);
    await page.click(`#twice-row >> text=Save as ${kind}`);
    await proposed(second);
    await page.press('dialog[open] input', 'Enter');
    await status(page, `Saved ${second}.`);
    assert.ok(fs.existsSync(path.join(work, first)) && fs.existsSync(path.join(work, second)), kind);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('a typed path whose saved file exists is asked about first', async () => {
  const { page, problems } = await openPage();
  const pdf = makePdf('Asked.pdf', 1);
  await openWhole(page, pdf);
  await drawn(page, 0);
  await page.evaluate((cards) => {
    const row = TranslateSave.buttons(() => ({ tab: null, language: 'Greek', cards }));
    row.id = 'asked-row';
    document.body.append(row);
  }, [{ index: 0, text: '\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1' }]);
  // The typed name lacks the extension, or has the other kind's: the file written exists.
  for (const [kind, typed, written] of [['PDF', 'notes', 'notes.pdf'], ['text', 'x.pdf', 'x.txt']]) {
    const file = path.join(work, written);
    fs.writeFileSync(file, 'kept');
    await page.click(`#asked-row >> text=Save as ${kind}`);
    await answerPrompt(page, path.join(work, typed));
    const question = page.locator('dialog[open]', { hasText: 'Replace the file?' });
    await question.waitFor();
    assert.ok((await question.textContent()).includes(`A file named \u201c${written}\u201d already exists. Do you want to replace it?`));
    await question.getByRole('button', { name: 'Cancel' }).click();
    await page.waitForFunction(() => document.querySelector('dialog[open] .dialog-problem')?.textContent === 'Choose another name.');
    assert.equal(fs.readFileSync(file, 'utf8'), 'kept');
    await page.press('dialog[open] input', 'Enter');
    await question.waitFor();
    await question.getByRole('button', { name: 'Replace' }).click();
    await status(page, `Saved ${written}.`);
    assert.notEqual(fs.readFileSync(file, 'utf8'), 'kept', kind);
  }
  assert.deepEqual(problems, []);
  await page.close();
});
