// A highlight's note and colour, the notes box, and the Markdown export read back from disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { work, openPage, shot, status, useApp, dragOnPage, layoutOf, centre, markingPdf, openWhole, press } from './harness.mjs';

useApp();

test('note and recolour a highlight, see it in Comments, export Markdown, save the page as a picture', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('reading.pdf'));
  const words = Object.fromEntries((await layoutOf(page)).words.map((w) => [w[4], w]));
  await press(page, '[data-tool="highlight"]');
  await dragOnPage(page, centre(words.beta), centre(words.gamma));
  await status(page, 'Highlighted.');
  await page.keyboard.press('Escape');

  await page.click('.item-box[data-kind="highlight"]');
  await page.click('.item-bar button:text("Note…")');
  await page.fill('dialog[open] textarea', 'Check this figure');
  await page.click('dialog[open] button[type="submit"]');
  await status(page, 'Note added. Point at the highlight to read it.');
  await page.waitForSelector('.item-box[data-kind="highlight"][title="Highlight: Check this figure"]');

  await page.click('.item-box[data-kind="highlight"]');
  await page.click('.item-bar .item-colours button[aria-label="Green"]');
  await status(page, 'Colour changed.');
  assert.equal((await layoutOf(page)).annots[0].color, '#86efac');
  await shot(page, '41-noted-highlight');

  await page.click('#tool-comments');
  const listed = page.locator('#comments-list .comment-entry[data-kind="highlight"]');
  await listed.locator('.comment-note:text("Check this figure")').waitFor();
  assert.equal(await listed.locator('.contents-link').textContent(), 'Highlight: beta gamma');
  await shot(page, '42-comments');
  await page.click('#tool-comments');

  await page.click('#tool-notes');
  await page.waitForSelector('#notes-panel[data-ready="true"]');
  await page.fill('#notes-box', 'Ask Ann about the figures');
  await page.click('#notes-export-md');
  await status(page, 'Exported 1 highlight as reading - notes.md.');
  const text = fs.readFileSync(path.join(work, 'reading - notes.md'), 'utf8');
  assert.match(text, /^# Notes: reading\.pdf\n/);
  assert.match(text, /## My notes\n\nAsk Ann about the figures\n/);
  assert.match(text, /- Highlight \(green\): “beta gamma”\n {2}- Note: Check this figure/);

  // The page as a picture, beside the document.
  await press(page, '#tool-page-picture');
  await status(page, 'Page 1 saved as reading_page1.png.');
  assert.ok(fs.readFileSync(path.join(work, 'reading_page1.png')).subarray(1, 4).toString() === 'PNG');
  assert.deepEqual(problems, []);
  await page.close();
});
