// The first page at once: a start with a file goes straight to its tab in the chosen look, its
// page drawn before any thumbnail; a page turn keeps the pages on screen until the new page's
// picture is ready, the page in view asked for first and the one after it next.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, context, makePdf, openPage, openByPath, drawn, startApp, useApp, eventually } from './harness.mjs';

useApp();

// What the page did before anyone could see it: the theme at its first frame and every theme it
// took, whether the home screen ever showed.
function watchStart() {
  window.startSeen = { firstFrameTheme: null, themes: [], homeShown: false };
  requestAnimationFrame(() => { window.startSeen.firstFrameTheme = document.documentElement.dataset.theme; });
  new MutationObserver(() => window.startSeen.themes.push(document.documentElement.dataset.theme))
    .observe(document, { subtree: true, attributes: true, attributeFilter: ['data-theme'] });
  new MutationObserver(() => {
    const home = document.getElementById('home');
    if (home && !home.hidden) window.startSeen.homeShown = true;
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
}

// The page's calls in the order they went out and came back: "render_page 0", "thumbnail 3 done".
function recordCalls(page) {
  const calls = [];
  const name = (request) => {
    if (!request.url().endsWith('/api/tab_call')) return null;
    const [, call, args] = JSON.parse(request.postData());
    return [call, ...args.slice(0, 1)].join(' ');
  };
  page.on('request', (r) => { const n = name(r); if (n) calls.push(n); });
  page.on('requestfinished', (r) => { const n = name(r); if (n) calls.push(n + ' done'); });
  return calls;
}

test('started with a file in Dark: its tab at once, dark from the first frame, its page before any thumbnail', async () => {
  const home = fs.mkdtempSync(path.join(work, 'home-dark-'));
  fs.mkdirSync(path.join(home, '.kavrin'));
  fs.writeFileSync(path.join(home, '.kavrin', 'settings.json'), JSON.stringify({ theme: 'dark' }));
  const started = await startApp(home, [makePdf('started.pdf', 30)]);
  const page = await context.newPage();
  try {
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.addInitScript(watchStart);
    const calls = recordCalls(page);
    await page.goto(started.url);
    await drawn(page, 0);
    assert.equal(await page.textContent('.tab-current .tab-name'), 'started.pdf');
    assert.equal(await page.evaluate(() => window.startSeen.homeShown), false, 'the home screen never showed');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    const thumbs = await eventually(() => calls.filter((c) => c.startsWith('thumbnail ')), (t) => assert.ok(t.length > 0));
    assert.ok(thumbs.length > 0);
    assert.ok(calls.indexOf('render_page 0 done') < calls.findIndex((c) => c.startsWith('thumbnail ')), calls.join(', '));

    // The next start (the same storage, as the window keeps it) is dark before its first paint.
    await page.reload();
    await drawn(page, 0);
    // The page can be drawn before the first frame's callback has run on a busy machine.
    await page.waitForFunction(() => window.startSeen.firstFrameTheme !== null);
    assert.equal(await page.evaluate(() => window.startSeen.firstFrameTheme), 'dark');
    // Never light for a moment while the app's choice is on its way.
    await page.waitForSelector('html[data-ready="true"]');
    assert.deepEqual(await page.evaluate(() => [...new Set(window.startSeen.themes)]), ['dark']);
    assert.equal(await page.evaluate(() => window.startSeen.homeShown), false);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    started.proc.removeAllListeners('exit');
    started.proc.kill('SIGTERM');
  }
});

const inView = (page, index) => page.evaluate((i) => {
  const box = document.querySelector(`.page-slot[data-page="${i}"]`).getBoundingClientRect();
  const view = document.getElementById('pages').getBoundingClientRect();
  return box.bottom > view.top && box.top < view.bottom;
}, index);

test('End keeps the pages on screen until the last page is drawn; a turn asks for its page, then the next', async () => {
  const { page, problems } = await openPage();
  const held = [];
  const asked = [];
  await page.route('**/api/tab_call', (route) => {
    const [, call, args] = JSON.parse(route.request().postData());
    if (call === 'render_page') asked.push(args[0]);
    if (call === 'render_page' && args[0] === 39) held.push(route);
    else route.continue();
  });
  await openByPath(page, makePdf('turns.pdf', 40));
  await drawn(page, 0);
  await drawn(page, 1);
  const top = await page.$eval('#pages', (p) => p.scrollTop);

  asked.length = 0;
  await page.focus('#pages');
  await page.keyboard.press('End');
  await eventually(() => held.length, (n) => assert.equal(n, 1));
  // Pages near the old view may still be asked for on a busy machine; of the new ones, the page turned to comes first.
  const nearEnd = asked.filter((p) => p >= 10);
  assert.equal(nearEnd[0], 39, `asked first: ${asked}`);
  assert.equal(await page.inputValue('#page-number'), '40');
  assert.equal(await page.$eval('#pages', (p) => p.scrollTop), top, 'the view waits for the picture');
  assert.ok(await inView(page, 0));
  assert.equal(await page.getAttribute('.page-slot[data-page="0"]', 'data-rendered'), 'true');
  assert.ok(await page.$eval('.page-slot[data-page="0"] img', (img) => img.hasAttribute('src')), 'page 1 still shows');

  held.forEach((route) => route.continue());
  await drawn(page, 39);
  await eventually(() => inView(page, 39), (shown) => assert.ok(shown));

  // From the page number: page 21 first, page 22 next.
  asked.length = 0;
  await page.fill('#page-number', '21');
  await page.press('#page-number', 'Enter');
  await drawn(page, 20);
  await eventually(() => asked.filter((p) => p < 30).slice(0, 2), (first) => assert.deepEqual(first, [20, 21], `asked: ${asked}`));
  await eventually(() => inView(page, 20), (shown) => assert.ok(shown));
  assert.deepEqual(problems, []);
  await page.close();
});

// An A4 page, then a landscape one, then A4 again.
// The answers of page_sizes wait until the test lets them go (`held[i].continue()`).
async function holdSizes(page) {
  const held = [];
  await page.route('**/api/tab_call', (route) => {
    const [, call] = JSON.parse(route.request().postData());
    if (call === 'page_sizes') held.push(route);
    else route.continue();
  });
  return held;
}

function mixedPdf(name) {
  const dir = fs.mkdtempSync(path.join(work, 'mixed-'));
  const boxes = ['0 0 595 842', '0 0 842 595', '0 0 595 842'];
  const files = boxes.map((box, i) => {
    const file = path.join(dir, `p${i + 1}.txt`);
    fs.writeFileSync(file, `%%MediaBox ${box}\n%%Font F1 Helvetica\n% ${name}\nBT /F1 48 Tf 72 400 Td (Page ${i + 1}) Tj ET\n`);
    return file;
  });
  const pdf = path.join(work, name);
  execFileSync('mutool', ['create', '-o', pdf, ...files]);
  return pdf;
}

test('every page is laid out at page 1\'s size until the pages\' own sizes come, after page 1 and before the thumbnails', async () => {
  const { page, problems } = await openPage();
  const seen = recordCalls(page);
  // The tabs of the tests before come back with the page: only what follows the open counts.
  const calls = { get list() { return seen.slice(seen.findIndex((c) => c.startsWith('open_file '))); } };
  const thumbnails = () => calls.list.filter((c) => c.startsWith('thumbnail ') && !c.endsWith(' done'));
  const held = await holdSizes(page);
  await openByPath(page, mixedPdf('mixed.pdf'));
  await drawn(page, 0);
  await eventually(() => held.length, (n) => assert.equal(n, 1));
  const wide = (i) => page.$eval(`.page-slot[data-page="${i}"]`, (slot) => slot.offsetWidth > slot.offsetHeight);
  assert.deepEqual([await wide(0), await wide(1), await wide(2)], [false, false, false]);
  assert.deepEqual(thumbnails(), [], calls.list.join(', '));

  held[0].continue();
  await eventually(async () => [await wide(0), await wide(1), await wide(2)], (w) => assert.deepEqual(w, [false, true, false]));
  await page.$eval('.page-slot[data-page="1"]', (slot) => slot.scrollIntoView());
  await drawn(page, 1);
  const [w, h] = await page.$eval('.page-slot[data-page="1"] img', (img) => [img.naturalWidth, img.naturalHeight]);
  assert.ok(w > h, `page 2's picture is ${w} x ${h}`);
  await eventually(() => thumbnails().length, (n) => assert.ok(n > 0));
  const sized = calls.list.indexOf('page_sizes done');
  assert.ok(sized >= 0 && sized < calls.list.indexOf(thumbnails()[0]), calls.list.join(', '));
  assert.deepEqual(problems, []);
  await page.close();
});

test('a page number typed while the pages\' sizes come in is kept, and Enter goes there', async () => {
  const { page, problems } = await openPage();
  const held = await holdSizes(page);
  await openByPath(page, mixedPdf('typed.pdf'));
  await drawn(page, 0);
  await eventually(() => held.length, (n) => assert.equal(n, 1));
  await page.fill('#page-number', '3');
  // The sizes land while the number is still in the box: the view is laid out anew.
  held[0].continue();
  const wide = () => page.$eval('.page-slot[data-page="1"]', (slot) => slot.offsetWidth > slot.offsetHeight);
  await eventually(wide, (w) => assert.equal(w, true));
  assert.equal(await page.inputValue('#page-number'), '3');
  await page.press('#page-number', 'Enter');
  await drawn(page, 2);
  await eventually(() => page.evaluate(() => Viewer.page()), (p) => assert.equal(p, 2));
  assert.equal(await page.inputValue('#page-number'), '3');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the pages\' sizes arriving leave a view scrolled meanwhile where it is', async () => {
  const { page, problems } = await openPage();
  const held = await holdSizes(page);
  await openByPath(page, makePdf('scrolled.pdf', 5));
  await drawn(page, 0);
  await eventually(() => held.length, (n) => assert.equal(n, 1));
  await page.evaluate(() => { document.getElementById('pages').scrollTop = 300; });
  held[0].continue();
  await page.waitForFunction(() => Viewer.shown().sizesDue === false);
  assert.equal(await page.evaluate(() => document.getElementById('pages').scrollTop), 300);
  assert.deepEqual(problems, []);
  await page.close();
});
