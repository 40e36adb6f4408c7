// Developer mode's typed save path stands in for the window's dialog: Save As asks before
// replacing the file it will write, the one with ".pdf" added, as the dialog would.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { drawn, makePdf, openPage, openWhole, press, status, useApp, work } from './harness.mjs';

useApp();

test('Save As to a typed name asks before replacing the PDF of that name', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, makePdf('save-prompt.pdf', 1));
  await drawn(page, 0);
  const existing = path.join(work, 'notes.pdf');
  fs.writeFileSync(existing, 'ten pages');
  await press(page, '#tool-save-as');
  await page.waitForSelector('dialog[open] input');
  await page.fill('dialog[open] input', path.join(work, 'notes'));
  await page.press('dialog[open] input', 'Enter');
  const question = page.locator('dialog[open]', { hasText: 'Replace the file?' });
  await question.waitFor();
  assert.ok((await question.textContent()).includes('A file named \u201cnotes.pdf\u201d already exists. Do you want to replace it?'));
  await question.getByRole('button', { name: 'Cancel' }).click();
  await page.waitForFunction(() => document.querySelector('dialog[open] .dialog-problem')?.textContent === 'Choose another name.');
  assert.equal(fs.readFileSync(existing, 'utf8'), 'ten pages');
  await page.fill('dialog[open] input', path.join(work, 'fresh'));
  await page.press('dialog[open] input', 'Enter');
  await status(page, 'Saved as fresh.pdf.');
  assert.ok(fs.readFileSync(path.join(work, 'fresh.pdf')).subarray(0, 4).toString() === '%PDF');
  assert.equal(fs.readFileSync(existing, 'utf8'), 'ten pages');
  assert.deepEqual(problems, []);
  await page.close();
});
