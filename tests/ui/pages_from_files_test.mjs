// Pages from other files after the page in view; the path box stands in for the picker here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePdf, openPage, shot, status, useApp, markingPdf, openWhole, press, becomes } from './harness.mjs';

useApp();

test('add the pages of two PDFs after page 1, and undo them in one step', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('base.pdf'));
  const two = makePdf('two.pdf', 2), three = makePdf('three.pdf', 3);
  await press(page, '#tool-add-pages');
  await page.fill('dialog[open] textarea', `${two}\n${three}`);
  await page.click('dialog[open] button[type="submit"]');
  await status(page, 'Added 5 pages from 2 files after page 1.');
  await becomes(() => page.textContent('#page-count'), '6');
  await shot(page, '43-pages-added');
  await page.click('#tool-undo');
  await status(page, 'Undone.');
  await becomes(() => page.textContent('#page-count'), '1');
  assert.deepEqual(problems, []);
  await page.close();
});
