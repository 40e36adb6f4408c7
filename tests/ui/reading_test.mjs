// Reading aids and kept changes in the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  app, makePdf, readingPdf, openPage, shot, openByPath, status, drawn, landscape, useApp, inkUnder, becomes, eventually,
} from './harness.mjs';

useApp();

// ---- reading aids

const searchSays = (page, sentence) =>
  page.waitForFunction((s) => document.getElementById('search-summary').textContent === s, sentence);
const searchAt = (page, place) =>
  page.waitForFunction((p) => document.getElementById('search-place').textContent === p, place);

// The current hit's box lies inside the visible part of the pages.
const boxInView = (page) => page.evaluate(() => {
  const box = document.querySelector('.search-box').getBoundingClientRect();
  const view = document.getElementById('pages').getBoundingClientRect();
  return box.top >= view.top && box.bottom <= view.bottom && box.height > 0;
});

test('search lists the hits by page, marks the current one on its page and steps through them', async () => {
  const pdf = readingPdf('search.pdf');
  const { page, problems } = await openPage();
  await openByPath(page, pdf);
  await drawn(page, 0);

  await page.keyboard.press('Control+f');
  assert.ok(await page.isVisible('#search-panel'));
  await page.keyboard.type('needle');
  await page.keyboard.press('Enter');
  await searchSays(page, '4 matches on 3 pages.');
  const groups = await page.$$eval('.search-group', (all) =>
    all.map((g) => [g.querySelector('h3').textContent, g.querySelectorAll('.search-hit-item').length]));
  assert.deepEqual(groups, [['Page 1', 1], ['Page 2', 1], ['Page 3', 2]]);
  const first = page.locator('.search-hit-item').first();
  assert.equal(await first.textContent(), 'Chapter one Haystack with needles here.');
  assert.equal(await first.locator('b').textContent(), 'needle');

  // The first hit is marked over the word on page 1, not beside it.
  await searchAt(page, '1 of 4');
  assert.equal(await page.locator('.search-layer').count(), 1);
  assert.equal(await page.locator('.page-slot[data-page="0"] .search-box').count(), 1);
  await drawn(page, 0);
  // A picture drawn afresh (the panel narrowed the view) takes the old one's place once it has loaded.
  await eventually(async () => [await inkUnder(page, 0, '.search-box'), await inkUnder(page, 0, '.search-box', 3)],
    ([under, below]) => assert.ok(under > 0.08 && below < 0.01, `ink under the mark ${under}, below it ${below}`));
  await shot(page, '09-search');

  await page.keyboard.press('Enter');
  await searchAt(page, '2 of 4');
  assert.equal(await page.locator('.page-slot[data-page="1"] .search-box').count(), 1);
  // The page number follows the scroll a frame later.
  await becomes(() => page.inputValue('#page-number'), '2');
  await becomes(() => boxInView(page), true, 'the second hit is scrolled into view');
  await page.keyboard.press('F3');
  await searchAt(page, '3 of 4');
  assert.equal(await page.locator('.page-slot[data-page="2"] .search-box').count(), 1);
  await becomes(() => page.inputValue('#page-number'), '3');
  await becomes(() => boxInView(page), true, 'the third hit is scrolled into view');
  await page.keyboard.press('Shift+Enter');
  await searchAt(page, '2 of 4');

  // The options reach the app: "needles" is no whole word.
  await page.check('#search-words');
  await page.press('#search-input', 'Enter');
  await searchSays(page, '3 matches on 2 pages.');

  for (const [word, sentence] of [['zebra', 'No matches.'], ['lorem', 'Only the first 2,000 matches are shown.']]) {
    await page.fill('#search-input', word);
    await page.press('#search-input', 'Enter');
    await searchSays(page, sentence);
  }
  assert.equal(await page.locator('.search-hit-item').count(), 2000);

  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#search-panel'), false);
  assert.equal(await page.locator('.search-layer').count(), 0);
  await page.click('.tab-current .tab-close');
  assert.deepEqual(problems, []);
  await page.close();
});

test('contents list, details table and focus mode', async () => {
  const pdf = readingPdf('reading.pdf');
  const { page, problems } = await openPage();
  await openByPath(page, pdf);
  await drawn(page, 0);

  await page.click('#tool-contents');
  await page.waitForSelector('.contents-entry');
  const entries = await page.$$eval('.contents-entry', (all) => all.map((e) =>
    [e.textContent, e.style.getPropertyValue('--level'), Boolean(e.querySelector('.contents-nowhere'))]));
  assert.deepEqual(entries, [
    ['Chapter one', '0', false], ['Chapter two', '0', false], ['The needle', '1', false], ['Notes', '0', true]]);
  await shot(page, '10-contents');

  // The entry's spot on page 3 (124 points under its top edge) comes to the top of the view.
  await page.click('.contents-link:text("The needle")');
  await becomes(() => page.inputValue('#page-number'), '3');
  await eventually(() => page.evaluate(() => {
    const slot = document.querySelector('.page-slot[data-page="2"]');
    const spot = slot.offsetTop + (842 - 320) * (slot.offsetHeight / 842);
    return spot - document.getElementById('pages').scrollTop;
  }), (offset) => assert.ok(offset >= 0 && offset < 40, `the spot is ${offset} px under the top of the view`));

  await page.click('#tool-details');
  await page.waitForSelector('dialog[open] .details-table');
  const rows = Object.fromEntries(await page.$$eval('dialog[open] tr', (all) =>
    all.map((r) => [r.querySelector('th').textContent, r.querySelector('td').textContent])));
  assert.equal(rows['File name'], 'reading.pdf');
  assert.equal(rows.Title, 'Reading test');
  assert.equal(rows.Author, 'Ann Lee');
  assert.equal(rows.Pages, '4');
  assert.equal(rows['Page size'], 'A4 (210 \u00d7 297 mm)');
  await shot(page, '11-details');
  await page.click('dialog[open] .btn-primary');
  assert.equal(await page.locator('dialog[open]').count(), 0);

  // A document without a contents list says so.
  await openByPath(page, makePdf('no-contents.pdf', 1));
  await drawn(page, 0);
  await page.click('#tool-contents');
  await page.waitForSelector('#contents-empty:not([hidden])');
  assert.equal(await page.locator('.contents-entry').count(), 0);

  await page.keyboard.press('F11');
  await page.waitForSelector('body.focus-mode');
  for (const chrome of ['.topbar', '.toolbar', '.viewbar', '#thumbs', '#contents-panel']) {
    assert.equal(await page.isVisible(chrome), false, chrome + ' is hidden in focus mode');
  }
  assert.ok(await page.isVisible('#pages'));
  await shot(page, '12-focus');
  await page.keyboard.press('Escape');
  await page.waitForSelector('body:not(.focus-mode)');
  assert.ok(await page.isVisible('.toolbar'));
  assert.deepEqual(problems, []);
  await page.close();
});

// ---- kept changes

// Closes the tab on screen as the app does when it quits: its changes are kept.
async function closeKeeping(page) {
  await page.evaluate(() => Api.doc(null, 'close_document'));
  await page.reload();
  await page.waitForSelector('html[data-ready="true"]');
}

test('unsaved changes are kept unless the person says not to save them, and can be put back', async () => {
  const pdf = makePdf('kept.pdf', 2);
  const { page, problems } = await openPage();
  await openByPath(page, pdf);
  await drawn(page, 0);
  await page.click('#tool-rotate-right');
  await status(page, 'Page 1 turned right.');

  // "Don't save" keeps nothing for next time.
  await page.click('.tab-current .tab-close');
  await page.click('dialog[open] button:text("Don\'t save")');
  await status(page, 'Closed kept.pdf.');
  await openByPath(page, pdf);
  await drawn(page, 0);
  assert.equal(await page.isVisible('#kept-bar'), false, 'no offer after "Don\'t save"');

  await page.click('#tool-rotate-right');
  await status(page, 'Page 1 turned right.');
  await closeKeeping(page);
  await openByPath(page, pdf);
  await page.waitForSelector('#kept-bar:not([hidden])');
  assert.match(await page.textContent('#kept-text'), /^Unsaved changes to kept\.pdf from (today|yesterday) \d\d:\d\d were kept\.$/);
  await landscape(page, false);
  await shot(page, '13-kept-offer');
  // Opening it again only switches to its tab: the offer stays until it is answered.
  await openByPath(page, pdf);
  await status(page, 'kept.pdf is already open.');
  assert.ok(await page.isVisible('#kept-bar'));
  await page.click('#kept-restore');
  await status(page, 'Your unsaved changes are back. Save to keep them - Undo goes back to the file as it is.');
  await landscape(page, true);
  await becomes(() => page.isVisible('.tab-current .tab-dirty'), true, 'the put-back changes are not saved yet');
  assert.equal(await page.isVisible('#kept-bar'), false);

  // Thrown away: the offer goes and doesn't come back.
  await closeKeeping(page);
  await openByPath(page, pdf);
  await page.waitForSelector('#kept-bar:not([hidden])');
  await page.click('#kept-discard');
  await page.waitForSelector('#kept-bar', { state: 'hidden' });
  await closeKeeping(page);
  await openByPath(page, pdf);
  await drawn(page, 0);
  assert.equal(await page.isVisible('#kept-bar'), false, 'no offer after throwing the changes away');
  await landscape(page, false);
  assert.deepEqual(problems, []);
  await page.close();
});
