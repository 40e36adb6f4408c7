// PDF copies of other files in the browser: a long table opened from the home screen keeps
// every row on its page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { work, openPage, shot, openByPath, drawn, useApp, inkUnder, eventually } from './harness.mjs';

useApp();

const searchSays = (page, sentence) =>
  page.waitForFunction((s) => document.getElementById('search-summary').textContent === s, sentence);

// Searches for a word and answers the page its hit is on, once that page is drawn.
async function findOnPage(page, word) {
  await page.evaluate(() => { document.getElementById('search-summary').textContent = ''; });
  await page.fill('#search-input', word);
  await page.press('#search-input', 'Enter');
  await searchSays(page, '1 match on 1 page.');
  const box = await page.waitForSelector('.page-slot .search-box');
  const index = await box.evaluate((b) => Number(b.closest('.page-slot').dataset.page));
  await drawn(page, index);
  return index;
}

// The hit's box lies inside its page, and the page's picture has ink under it.
async function assertDrawnInside(page, index, word) {
  const inside = await page.evaluate((i) => {
    const box = document.querySelector('.search-box').getBoundingClientRect();
    const slot = document.querySelector(`.page-slot[data-page="${i}"]`).getBoundingClientRect();
    return box.height > 0 && box.top >= slot.top && box.bottom <= slot.bottom && box.left >= slot.left && box.right <= slot.right;
  }, index);
  assert.ok(inside, `${word} lies inside page ${index + 1}`);
  // A picture drawn afresh takes the old one's place once it has loaded.
  await eventually(() => inkUnder(page, index, '.search-box'), (ink) => assert.ok(ink > 0.05, `${word} is drawn on page ${index + 1}`));
}

test('a long CSV opens with its middle and last rows drawn on their pages', async () => {
  const rows = ['name;amount'];
  for (let i = 0; i < 300; i++) rows.push(`row${i};${(i * 1.5).toFixed(2)}`);
  const csv = path.join(work, 'ledger.csv');
  fs.writeFileSync(csv, rows.join('\n') + '\n');
  const { page, problems } = await openPage();
  await openByPath(page, csv);
  await drawn(page, 0);
  const pages = await page.$$eval('.page-slot', (all) => all.length);
  assert.ok(pages >= 5, `300 rows take ${pages} pages`);

  await page.keyboard.press('Control+f');
  for (const word of ['row70', 'row299']) {
    const index = await findOnPage(page, word);
    await assertDrawnInside(page, index, word);
  }
  await shot(page, 'convert-01-last-row');
  assert.deepEqual(problems, []);
});
