// The Comments panel follows the document while it is open: marks and notes added on the
// page, a note deleted there, and Undo bringing it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shot, status, useApp, onScreen, openWhole, markingPdf, press } from './harness.mjs';

useApp();

// Waits until the panel lists these kinds, in this order.
const listShows = (page, kinds) => page.waitForFunction((want) => {
  const rows = [...document.querySelectorAll('#comments-list .comment-entry')].map((r) => r.dataset.kind);
  return JSON.stringify(rows) === JSON.stringify(want);
}, kinds);

test('the open Comments panel redraws after a tick, a note, a delete on the page and Undo', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('comments.pdf'));
  await page.click('#tool-comments');
  await page.waitForSelector('#comments-empty:not([hidden])');

  await press(page, '[data-tool="tick"]');
  await page.mouse.click(...await onScreen(page, 0, [500, 100]));
  await status(page, 'Tick added.');
  await listShows(page, ['mark']);
  await press(page, '[data-tool="tick"]');   // chosen again: back to viewing

  await press(page, '[data-tool="note"]');
  await page.mouse.click(...await onScreen(page, 0, [300, 200]));
  await page.fill('dialog[open] textarea', 'Call Ann');
  await page.click('dialog[open] button[type="submit"]');
  await status(page, 'Note added.');
  await press(page, '[data-tool="note"]');
  await listShows(page, ['mark', 'note']);

  await page.click('.item-box[data-kind="note"]');
  await page.keyboard.press('Delete');
  await status(page, 'Note deleted.');
  await listShows(page, ['mark']);

  await page.click('#tool-undo');
  await status(page, 'Undone.');
  await listShows(page, ['mark', 'note']);
  assert.equal(await page.textContent('#comments-list .comment-entry[data-kind="note"] .contents-link'), 'Note: Call Ann');

  // Its own Delete still takes the item away, once.
  await page.click('#comments-list .comment-entry[data-kind="mark"] .comment-delete');
  await status(page, 'Stamp deleted.');
  await listShows(page, ['note']);
  await shot(page, '47-comments-follow');
  assert.deepEqual(problems, []);
  await page.close();
});
