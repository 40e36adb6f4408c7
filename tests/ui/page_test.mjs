// The page's main road in the browser: open, draw, turn, save, passwords.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  FILE_NOT_FOUND, work, makePdf, openPage, shot, openByPath, status, drawn, pagePicture, landscape, useApp, becomes, eventually,
  layoutOf,
} from './harness.mjs';

useApp();

test('open a PDF, turn page 1, undo, redo and save an edited copy', async () => {
  const pdf = makePdf('three.pdf', 3);
  const { page, problems } = await openPage();
  await shot(page, '01-home');
  assert.ok(await page.isVisible('#path-input'), 'developer mode offers the path box');

  // A failure reaches the person as its sentence.
  await openByPath(page, path.join(work, 'missing.pdf'));
  await status(page, FILE_NOT_FOUND);
  // The toast goes after a while: it is looked for while it shows.
  await page.waitForFunction((s) => document.querySelector('.toast-error')?.textContent === s, FILE_NOT_FOUND);

  await openByPath(page, pdf);
  await drawn(page, 0);
  assert.equal(await page.textContent('.tab-current .tab-name'), 'three.pdf');
  assert.equal(await page.textContent('#page-count'), '3');
  await eventually(() => pagePicture(page), (first) => {
    assert.ok(first.inked > 0.01, `page 1 is drawn (${first.inked} of it inked)`);
    assert.equal(first.wide, false);
  });
  await shot(page, '02-opened');

  await page.click('#tool-rotate-right');
  await status(page, 'Page 1 turned right.');
  await landscape(page, true);
  assert.ok(await page.isVisible('.tab-current .tab-dirty'), 'the tab shows unsaved changes');
  await shot(page, '03-turned');

  await page.keyboard.press('Control+z');
  await status(page, 'Undone.');
  await landscape(page, false);
  await shot(page, '04-undone');

  await page.keyboard.press('Control+y');
  await status(page, 'Redone.');
  await landscape(page, true);

  await page.keyboard.press('Control+s');
  await status(page, 'Saved as three_edited.pdf.');
  await shot(page, '05-saved');
  const saved = path.join(work, 'three_edited.pdf');
  const pages = execFileSync('pdfinfo', ['-f', '1', '-l', '3', saved]).toString();
  assert.match(pages, /Page\s+1 rot:\s+90/);
  assert.match(pages, /Page\s+2 rot:\s+0/);
  assert.equal(await page.isVisible('.tab-current .tab-dirty'), false, 'saved: no unsaved mark');

  await page.click('.tab-current .tab-close');
  await status(page, 'Closed three_edited.pdf.');
  assert.ok(await page.isVisible('#home'), 'closing the last tab goes home');
  assert.equal(await page.locator('#tab-list .tab').count(), 0);
  assert.deepEqual(problems, []);
  await page.close();
});

// Every page and thumbnail near enough to be drawn is drawn, so nothing more is asked for until
// the view moves: the views' own reach (a screen above and below the pages, half of one around
// the thumbnails), less two pixels for rounding. The strip is laid out only after the pages'
// sizes: until it holds a thumbnail per page, its drawing (and a re-layout) is still to come.
const nearOnesDrawn = (page) => page.waitForFunction(() => {
  if (!document.querySelector('#thumbs .thumb')) return false;
  const allDrawn = (view, items, share, isDrawn) => {
    const box = view.getBoundingClientRect();
    const reach = box.height * share - 2;
    return [...items].every((item) => {
      const at = item.getBoundingClientRect();
      return at.bottom < box.top - reach || at.top > box.bottom + reach || isDrawn(item);
    });
  };
  return allDrawn(document.getElementById('pages'), document.querySelectorAll('.page-slot'), 1, (s) => s.dataset.rendered === 'true')
    && allDrawn(document.getElementById('thumbs'), document.querySelectorAll('.thumb'), 0.5, (t) => Boolean(t.querySelector('img[src]')));
});

test('a 500-page document draws only the pages near the screen', async () => {
  const pdf = makePdf('long.pdf', 500);
  const { page, problems } = await openPage();
  const asked = { render_page: [], thumbnail: [] };
  page.on('request', (request) => {
    if (!request.url().endsWith('/api/tab_call')) return;
    const [, name, args] = JSON.parse(request.postData());
    if (asked[name]) asked[name].push(args[0]);
  });
  await openByPath(page, pdf);
  await drawn(page, 0);
  await nearOnesDrawn(page);
  assert.equal(await page.textContent('#page-count'), '500');
  assert.ok(asked.render_page.length > 0 && Math.max(...asked.render_page) < 5, `drawn at the start: ${asked.render_page}`);
  assert.ok(Math.max(...asked.thumbnail) < 20, `thumbnails at the start: ${asked.thumbnail}`);

  // Straight to the middle: nothing in between is drawn.
  asked.render_page.length = 0;
  asked.thumbnail.length = 0;
  await page.evaluate(() => {
    const slot = document.querySelector('.page-slot[data-page="250"]');
    document.getElementById('pages').scrollTop = slot.offsetTop;
  });
  await drawn(page, 250);
  await nearOnesDrawn(page);
  assert.ok(asked.render_page.every((i) => i >= 246 && i <= 254), `drawn in the middle: ${asked.render_page}`);
  assert.ok(asked.thumbnail.every((i) => i >= 225 && i <= 275), `thumbnails in the middle: ${asked.thumbnail}`);
  await becomes(() => page.inputValue('#page-number'), '251');  // set a frame after the scroll
  const far = await page.$$eval('.page-slot[data-rendered="true"]', (slots) => slots.map((s) => Number(s.dataset.page)));
  assert.ok(far.every((i) => i >= 246 && i <= 254), `pages holding a picture: ${far}`);
  // Far pages and thumbnails are bare boxes of their size: the page holds pictures only near the view.
  const pictures = await page.evaluate(() => [document.querySelectorAll('#page-stack img').length, document.querySelectorAll('#thumbs img').length]);
  assert.ok(pictures[0] <= 9 && pictures[1] <= 51, `pictures held: ${pictures}`);
  // The strip holds only the thumbnails near its view, the current one in sight; room of their
  // height stands for the rest, so its end is where the last thumbnail's is.
  const strip = () => page.evaluate(() => {
    const box = document.getElementById('thumbs').getBoundingClientRect();
    const pages = [...document.querySelectorAll('#thumbs .thumb')].map((t) => Number(t.dataset.page));
    const current = document.querySelector('#thumbs .thumb-current')?.getBoundingClientRect();
    const last = document.querySelector('#thumbs .thumb[data-page="499"]')?.getBoundingClientRect();
    return { count: pages.length, pages, current: document.querySelector('#thumbs .thumb-current')?.dataset.page,
      inSight: Boolean(current && current.top >= box.top && current.bottom <= box.bottom), lastGap: last ? box.bottom - last.bottom : null };
  });
  const middle = await strip();
  assert.ok(middle.count < 40 && middle.current === '250' && middle.inSight, JSON.stringify(middle));
  await page.focus('#pages');
  await page.keyboard.press('Control+d');
  await page.waitForSelector('#thumbs .thumb[data-page="250"].thumb-bookmarked');
  const middleTop = await page.evaluate(() => document.getElementById('thumbs').scrollTop);
  await page.evaluate(() => { const box = document.getElementById('thumbs'); box.scrollTop = box.scrollHeight; });
  const end = await eventually(strip, (seen) => assert.ok(seen.lastGap !== null, JSON.stringify(seen)));
  assert.ok(end.count < 40 && Math.abs(end.lastGap - 12) <= 3, JSON.stringify(end));
  // Scrolled back, the bookmarked page's thumbnail comes back marked as it was, in sight.
  await page.evaluate((top) => { document.getElementById('thumbs').scrollTop = top; }, middleTop);
  await page.waitForSelector('#thumbs .thumb[data-page="250"].thumb-bookmarked.thumb-current');
  assert.equal((await strip()).inSight, true);
  await shot(page, '06-long-middle');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a locked PDF asks for its password and opens with the right one', async () => {
  const plain = makePdf('plain.pdf', 2);
  const locked = path.join(work, 'locked.pdf');
  execFileSync('qpdf', ['--encrypt', 'open-sesame', 'owner-pw', '256', '--', plain, locked]);
  const { page, problems } = await openPage();
  const busyLine = () => page.evaluate(() => !document.getElementById('status-progress').hidden);
  // The prompt waits for the person, so the opening's busy line steps aside; cancelling leaves none.
  await openByPath(page, locked);
  await page.waitForSelector('dialog[open] input[type="password"]');
  assert.equal(await busyLine(), false);
  await page.click('dialog[open] button:has-text("Cancel")');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  assert.equal(await busyLine(), false);
  assert.equal(await page.textContent('#status-text'), '');

  await openByPath(page, locked);
  await page.waitForSelector('dialog[open] input[type="password"]');
  assert.equal(await busyLine(), false);
  assert.match(await page.textContent('dialog[open]'), /locked\.pdf needs its password/);

  await page.fill('dialog[open] input', 'wrong');
  await page.press('dialog[open] input', 'Enter');
  await page.waitForFunction(() => document.querySelector('dialog[open] .dialog-problem')?.textContent);
  await becomes(() => page.textContent('dialog[open] .dialog-problem'), "That password isn't right. Try again.");
  await shot(page, '07-password');

  await page.fill('dialog[open] input', 'open-sesame');
  await page.press('dialog[open] input', 'Enter');
  await drawn(page, 0);
  assert.equal(await page.locator('dialog[open]').count(), 0);
  assert.equal(await page.textContent('.tab-current .tab-name'), 'locked.pdf');
  assert.equal(await busyLine(), false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a page of another shape keeps its own box, in the view and in the strip', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('shapes.pdf', 5));
  await drawn(page, 0);
  await page.waitForSelector('.thumb[data-page="2"]');
  await page.click('.thumb[data-page="2"]', { button: 'right' });
  await page.click('.thumb-menu >> text=Turn right');
  await page.waitForFunction(() => document.getElementById('status-text').textContent === 'Page 3 turned right.');
  const wide = (selector) => page.$$eval(selector, (boxes) => boxes.map((b) => {
    const r = b.getBoundingClientRect();
    return r.width > r.height;
  }));
  await becomes(() => wide('.page-slot'), [false, false, true, false, false]);
  await becomes(() => wide('.thumb-frame'), [false, false, true, false, false]);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a thumbnail dragged in a long strip moves its page, the strip holding only its near thumbnails', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('strip.pdf', 60));
  await drawn(page, 0);
  await page.waitForSelector('#thumbs .thumb');
  await page.evaluate(() => { const box = document.getElementById('thumbs'); box.scrollTop = box.scrollHeight; });
  await page.waitForSelector('#thumbs .thumb[data-page="59"] img[src]');
  assert.equal(await page.locator('#thumbs .thumb[data-page="0"]').count(), 0);
  // The mouse as a person moves it (the strip isn't scrolled for it).
  const centre = async (i) => {
    const box = await page.locator(`#thumbs .thumb[data-page="${i}"]`).boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
  };
  const [from, to] = [await centre(59), await centre(57)];
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: 5 });
  await page.mouse.up();
  const wordsOf = async (i) => (await layoutOf(page, i)).words.map((w) => w[4]).join(' ');
  await eventually(() => wordsOf(57), (words) => assert.equal(words, 'Page 60'));
  assert.equal(await wordsOf(58), 'Page 58');
  assert.equal(await wordsOf(59), 'Page 59');
  assert.deepEqual(problems, []);
  await page.close();
});
