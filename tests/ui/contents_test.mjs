// The contents list after deleting the page an entry points at, and the saved copy read by others.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { work, readingPdf, openPage, shot, openByPath, status, drawn, useApp, press, becomes } from './harness.mjs';

useApp();

const entriesShown = (page) => page.$$eval('.contents-entry', (all) => all.map((e) =>
  [e.textContent, Boolean(e.querySelector('.contents-nowhere')), e.querySelector('.contents-link')?.title ?? null]));

test('deleting the page of a contents entry keeps the list, and the saved copy opens elsewhere', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, readingPdf('manual.pdf'));
  await drawn(page, 0);

  await page.click('#tool-contents');
  await page.click('.contents-link:text("Chapter two")');
  await becomes(() => page.inputValue('#page-number'), '2');
  await press(page, '#tool-delete');
  await page.waitForFunction(() => document.getElementById('page-count').textContent === '3');

  // Read afresh: the entry of the deleted page points nowhere, the others follow their pages.
  await page.click('#tool-contents');
  await page.click('#tool-contents');
  await page.waitForSelector('.contents-entry');
  assert.deepEqual(await entriesShown(page), [
    ['Chapter one', false, 'Page 1'], ['Chapter two', true, null], ['The needle', false, 'Page 2'],
    ['Notes', true, null]]);
  await shot(page, 'contents-after-delete');

  await page.keyboard.press('Control+s');
  await status(page, 'Saved as manual_edited.pdf.');
  const saved = path.join(work, 'manual_edited.pdf');
  execFileSync('qpdf', ['--check', saved]);  // throws on errors and on warnings (exit 3)
  const outline = execFileSync('mutool', ['show', saved, 'outline'], { stderr: 'pipe' }).toString();
  assert.match(outline, /Chapter one/);
  assert.match(outline, /The needle/);
  assert.deepEqual(problems, []);
});
