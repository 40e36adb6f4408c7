// Room for the document: one bar of tools with icons, menus, the mark-up bar only while Mark up
// is on, the side panels sharing one place, and More taking what a narrow window can't hold.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePdf, openPage, shot, openByPath, drawn, press, useApp } from './harness.mjs';

useApp();

// The page area's share of the window's height, and the controls that are not wholly inside it.
const measure = (page) => page.evaluate(() => {
  const bars = '.topbar, #mainbar, #markbar, #side-rail, .statusline';
  const outside = [...document.querySelectorAll(`:is(${bars}) :is(button, input, select, [role="status"])`)]
    .filter((node) => node.getClientRects().length && !node.closest('[role="menu"], .menu-panel, dialog'))
    .filter((node) => {
      const box = node.getBoundingClientRect();
      return box.width > 1 && (box.left < 0 || box.top < 0 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5);
    })
    .map((node) => node.id || node.getAttribute('aria-label') || node.textContent.trim());
  const bar = document.getElementById('mainbar');
  return {
    share: document.getElementById('pages').getBoundingClientRect().height / innerHeight,
    outside,
    fits: bar.scrollWidth <= bar.clientWidth + 1,
  };
});

const fitted = (page, least) => page.waitForFunction((least) => {
  const bar = document.getElementById('mainbar');
  return bar.scrollWidth <= bar.clientWidth + 1 && document.getElementById('pages').getBoundingClientRect().height / innerHeight >= least;
}, least);

test('the page area takes most of the window at 1320x860 and 900x600, with every control in it', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('room.pdf', 12));
  await drawn(page, 0);

  await fitted(page, 0.75);
  await page.waitForSelector('#mainbar .compact:not([data-always-compact])', { state: 'detached' });
  const wide = await measure(page);
  assert.ok(wide.share >= 0.75, `the pages take ${wide.share} of 860 px`);
  assert.deepEqual(wide.outside, []);
  assert.equal(await page.isVisible('.more-menu'), false, 'everything fits: no More');
  assert.ok(await page.isVisible('#tool-undo .icon'), 'the buttons show their pictures');
  const labelled = await page.$$eval('#mainbar > * > .btn:not(.icon-only) .label, #mainbar .menu > .btn .label',
    (labels) => labels.filter((l) => l.getBoundingClientRect().width > 1).map((l) => l.textContent));
  assert.deepEqual(labelled, ['Save', 'Mark up', 'Edit text', 'Sign', 'Forms', 'Share', 'AI'], 'short labels where there is room');
  await shot(page, 'bar-1320x860');

  await page.setViewportSize({ width: 900, height: 600 });
  await fitted(page, 0.55);
  const narrow = await measure(page);
  assert.ok(narrow.share >= 0.55, `the pages take ${narrow.share} of 600 px`);
  assert.deepEqual(narrow.outside, []);
  assert.ok(await page.isVisible('#menu-more'), 'what does not fit goes into More');
  await shot(page, 'bar-900x600');
  // A tool in More works from there, its id and name unchanged.
  await press(page, '#menu-more');
  assert.equal(await page.getByRole('button', { name: 'Bookmark' }).count(), 1);
  await page.click('#tool-bookmark');
  await page.waitForSelector('#tool-bookmark[aria-pressed="true"]');
  await shot(page, 'bar-900x600-more');

  await page.setViewportSize({ width: 1320, height: 860 });
  await page.waitForSelector('.more-menu', { state: 'hidden' });   // wide again: every group back in the bar
  await fitted(page, 0.75);
  assert.ok(await page.isVisible('#tool-bookmark'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('Mark up shows its tools in their own bar; a menu closes once its item is chosen', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('marks.pdf', 2));
  await drawn(page, 0);
  assert.equal(await page.isVisible('#markbar'), false, 'no mark-up tools before Mark up');

  await page.click('#tool-markup');
  await page.waitForSelector('#markbar:not([hidden])');
  await page.click('[data-tool="highlight"]');
  await page.waitForSelector('body.marking');
  await shot(page, 'bar-markup');
  await page.click('#tool-markup');
  await page.waitForSelector('#markbar[hidden]', { state: 'attached' });
  await page.waitForSelector('body:not(.marking)');   // the tool is put down with its bar

  // Opening another menu closes the first; choosing an item closes its menu.
  await page.click('#menu-sign');
  await page.waitForSelector('#sign-menu:not([hidden])');
  await page.click('#menu-pages');   // another menu: the first one closes
  await page.waitForSelector('#sign-menu[hidden]', { state: 'attached' });
  await page.click('#tool-duplicate');
  await page.waitForSelector('#pages-menu[hidden]', { state: 'attached' });
  await page.waitForFunction(() => document.getElementById('page-count').textContent === '3');

  // A thumbnail's right-click menu works on its page.
  await page.click('.thumb[data-page="2"]', { button: 'right' });
  await page.click('.thumb-menu >> text=Turn right');
  await page.waitForFunction(() => document.getElementById('page-number').value === '3');
  await page.waitForSelector('.thumb-menu', { state: 'detached' });
  await page.waitForFunction(() => document.getElementById('status-text').textContent === 'Page 3 turned right.');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the side panels share one place: opening one closes the other', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('side.pdf', 2));
  await drawn(page, 0);
  await page.click('#tool-contents');
  await page.waitForSelector('#contents-panel:not([hidden])');
  await page.click('#tool-comments');
  await page.waitForSelector('#comments-panel:not([hidden])');
  await page.waitForSelector('#contents-panel[hidden]', { state: 'attached' });
  await page.waitForSelector('#tool-contents[aria-pressed="false"]', { state: 'attached' });
  await page.click('#tool-search');
  await page.waitForSelector('#comments-panel[hidden]', { state: 'attached' });
  assert.equal(await page.isVisible('#search-panel'), true);
  await shot(page, 'bar-side-panel');
  assert.deepEqual(problems, []);
  await page.close();
});

// The look of a box to type in, as the page paints it.
const boxLook = (page, selector) => page.$eval(selector, (input) => {
  const s = getComputedStyle(input);
  return [s.borderTopWidth, s.borderTopStyle, s.borderTopColor, s.borderRadius, s.paddingLeft, s.minHeight, s.backgroundColor, s.fontSize].join(' ');
});

test('the page number shows five digits; an e-mail box looks like a text box; the Pages menu says what it does', async () => {
  const { page, problems } = await openPage();
  await page.click('#settings-button');
  await page.click('#settings-my-details');
  await page.waitForSelector('#my-details[open]');
  assert.equal(await page.getAttribute('#detail-email', 'type'), 'email');
  assert.equal(await boxLook(page, '#detail-email'), await boxLook(page, '#detail-first_name'));
  await page.keyboard.press('Escape');
  await page.waitForSelector('#my-details[open]', { state: 'detached' }).catch(() => {});

  await openByPath(page, makePdf('digits.pdf', 2));
  await drawn(page, 0);
  await page.fill('#page-number', '88888');
  const room = await page.$eval('#page-number', (input) => {
    const s = getComputedStyle(input);
    const g = document.createElement('canvas').getContext('2d');
    g.font = `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    const inner = input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    return { text: g.measureText(input.value).width, inner, appearance: s.appearance };
  });
  assert.ok(room.text <= room.inner, `five digits take ${room.text} px of ${room.inner}`);
  assert.equal(room.appearance, 'textfield', 'no arrows over the digits');
  await page.fill('#page-number', '1');

  await page.click('#menu-pages');
  const items = await page.$$eval('#pages-menu [role="menuitem"]', (all) => all.map((b) => b.textContent.trim()));
  assert.ok(items.includes('Duplicate page') && items.includes('Save this page as a PDF…'), items.join(' | '));
  await page.click('#menu-pages');
  assert.deepEqual(problems, []);
  await page.close();
});
