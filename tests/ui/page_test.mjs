// The page in Debian's Chromium against the real program in developer mode.
// Run by CTest (label "slow"): ORLENZO_BIN names the program, ORLENZO_TEST_OUTPUT the folder
// for the screenshots of each state.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { handPdf } from './hand_pdf.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const BIN = process.env.ORLENZO_BIN || path.join(HERE, '../../build/orlenzo');
const OUT = process.env.ORLENZO_TEST_OUTPUT || path.join(path.dirname(BIN), 'test-output/ui');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const FILE_NOT_FOUND = "That file can't be found - it may have been moved or deleted.";

let work;      // a fresh folder: the program's home and the test's PDFs
let app;       // {proc, url}
let context;   // the browser

// ---- fixtures

// A PDF made by mutool: each page a heading and a blue box, so a drawn page has colour.
function makePdf(name, pages) {
  const dir = fs.mkdtempSync(path.join(work, 'pages-'));
  const files = [];
  for (let i = 1; i <= pages; i++) {
    const file = path.join(dir, `p${i}.txt`);
    fs.writeFileSync(file, [
      '%%MediaBox 0 0 595 842',
      '%%Font F1 Helvetica',
      `BT /F1 48 Tf 72 720 Td (Page ${i}) Tj ET`,
      '0.2 0.4 0.8 rg 72 420 240 160 re f',
      '',
    ].join('\n'));
    files.push(file);
  }
  const pdf = path.join(work, name);
  execFileSync('mutool', ['create', '-o', pdf, ...files]);
  return pdf;
}

// Four A4 pages to read: "needle" four times on pages 1-3 (once inside "needles", once as
// "Needle"), a contents list with a nested entry and one pointing nowhere, a title and an
// author, and a last page dense with one word, so a search for it reaches the app's cap.
function readingPdf(name) {
  const dense = [];
  for (let row = 0; row < 70; row++) dense.push([20, 800 - row * 10.5, 6, Array(30).fill('lorem').join(' ')]);
  const pdf = path.join(work, name);
  fs.writeFileSync(pdf, handPdf({
    pages: [
      [[72, 760, 28, 'Chapter one'], [72, 700, 14, 'Haystack with needles here.']],
      [[72, 760, 28, 'Chapter two'], [72, 600, 14, 'A needle in the hay.']],
      [[72, 300, 14, 'Needle again, and one more needle.']],
      dense,
    ],
    outline: [
      { title: 'Chapter one', page: 0, top: 800 },
      { title: 'Chapter two', page: 1, top: 800, kids: [{ title: 'The needle', page: 2, top: 320 }] },
      { title: 'Notes', page: null },
    ],
    info: { Title: 'Reading test', Author: 'Ann Lee', Subject: name },  // one file's place isn't another's
  }));
  return pdf;
}

function startApp(home) {
  return new Promise((resolve, reject) => {
    const proc = spawn(BIN, ['--serve', '0'], {
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let seen = '';
    const timer = setTimeout(() => reject(new Error('no banner from ' + BIN)), 20000);
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error('the program ended early: ' + code)));
    proc.stdout.on('data', (chunk) => {
      seen += chunk;
      const found = seen.match(/(http:\/\/127\.0\.0\.1:\d+\/)index\.html/);
      if (found) {
        clearTimeout(timer);
        resolve({ proc, url: found[1] + 'index.html' });
      }
    });
  });
}

async function openPage() {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(app.url);
  await page.waitForSelector('html[data-ready="true"]');
  return { page, problems };
}

const shot = (page, name) => page.screenshot({ path: path.join(OUT, name + '.png') });

// From the home screen, as a person in developer mode does.
async function openByPath(page, pdf) {
  await page.click('#home-tab');
  await page.fill('#path-input', pdf);
  await page.press('#path-input', 'Enter');
}

const status = (page, sentence) =>
  page.waitForFunction((s) => document.getElementById('status-text').textContent === s, sentence);

const drawn = (page, index) => page.waitForSelector(`.page-slot[data-page="${index}"][data-rendered="true"]`);

// The share of page 1's picture that is not white, and its shape.
function pagePicture(page) {
  return page.evaluate(() => {
    const img = document.querySelector('.page-slot[data-page="0"] img');
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const { data } = g.getImageData(0, 0, canvas.width, canvas.height);
    let inked = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 200 || data[i + 1] < 200 || data[i + 2] < 200) inked++;
    return { inked: inked / (data.length / 4), wide: img.naturalWidth > img.naturalHeight };
  });
}

const landscape = (page, wide) =>
  page.waitForFunction((w) => {
    const img = document.querySelector('.page-slot[data-page="0"][data-rendered="true"] img');
    return img && img.complete && img.naturalWidth > 0 && (img.naturalWidth > img.naturalHeight) === w;
  }, wide);

// ---- set-up

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-page-'));
  fs.mkdirSync(OUT, { recursive: true });
  app = await startApp(fs.mkdtempSync(path.join(work, 'home-')));
  context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'browser-')), {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1320, height: 860 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await context?.close();
  if (app) {
    app.proc.removeAllListeners('exit');
    app.proc.kill('SIGTERM');
  }
  fs.rmSync(work, { recursive: true, force: true });
});

// ---- the tests

test('open a PDF, turn page 1, undo, redo and save an edited copy', async () => {
  const pdf = makePdf('three.pdf', 3);
  const { page, problems } = await openPage();
  await shot(page, '01-home');
  assert.ok(await page.isVisible('#path-input'), 'developer mode offers the path box');

  // A failure reaches the person as its sentence.
  await openByPath(page, path.join(work, 'missing.pdf'));
  await status(page, FILE_NOT_FOUND);
  assert.equal(await page.textContent('.toast-error'), FILE_NOT_FOUND);

  await openByPath(page, pdf);
  await drawn(page, 0);
  assert.equal(await page.textContent('.tab-current .tab-name'), 'three.pdf');
  assert.equal(await page.textContent('#page-count'), '3');
  const first = await pagePicture(page);
  assert.ok(first.inked > 0.01, `page 1 is drawn (${first.inked} of it inked)`);
  assert.equal(first.wide, false);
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
  await page.waitForTimeout(600);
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
  await page.waitForTimeout(600);
  assert.ok(asked.render_page.every((i) => i >= 246 && i <= 254), `drawn in the middle: ${asked.render_page}`);
  assert.ok(asked.thumbnail.every((i) => i >= 225 && i <= 275), `thumbnails in the middle: ${asked.thumbnail}`);
  assert.equal(await page.inputValue('#page-number'), '251');
  const far = await page.$$eval('.page-slot[data-rendered="true"]', (slots) => slots.map((s) => Number(s.dataset.page)));
  assert.ok(far.every((i) => i >= 246 && i <= 254), `pages holding a picture: ${far}`);
  await shot(page, '06-long-middle');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a locked PDF asks for its password and opens with the right one', async () => {
  const plain = makePdf('plain.pdf', 2);
  const locked = path.join(work, 'locked.pdf');
  execFileSync('qpdf', ['--encrypt', 'open-sesame', 'owner-pw', '256', '--', plain, locked]);
  const { page, problems } = await openPage();
  await openByPath(page, locked);
  await page.waitForSelector('dialog[open] input[type="password"]');
  assert.match(await page.textContent('dialog[open]'), /locked\.pdf needs its password/);

  await page.fill('dialog[open] input', 'wrong');
  await page.press('dialog[open] input', 'Enter');
  await page.waitForFunction(() => document.querySelector('dialog[open] .dialog-problem')?.textContent);
  assert.equal(await page.textContent('dialog[open] .dialog-problem'), "That password isn't right. Try again.");
  await shot(page, '07-password');

  await page.fill('dialog[open] input', 'open-sesame');
  await page.press('dialog[open] input', 'Enter');
  await drawn(page, 0);
  assert.equal(await page.locator('dialog[open]').count(), 0);
  assert.equal(await page.textContent('.tab-current .tab-name'), 'locked.pdf');
  assert.deepEqual(problems, []);
  await page.close();
});

test('fix a word in the edit dialog, previewed in the document\'s own face, then undo', async () => {
  const content = path.join(work, 'words.txt');
  fs.writeFileSync(content, [
    '%%MediaBox 0 0 595 842',
    '%%Font F1 /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf',
    'BT /F1 28 Tf 72 740 Td (Hello world) Tj /F1 12 Tf 0 -60 Td (A line that stays as it is.) Tj ET',
    '',
  ].join('\n'));
  const pdf = path.join(work, 'words.pdf');
  execFileSync('mutool', ['create', '-o', pdf, content]);
  const { page, problems } = await openPage();
  await openByPath(page, pdf);
  await drawn(page, 0);

  await page.click('#tool-edit-text');
  await page.click('.text-word[data-text="Hello"]');
  await page.waitForSelector('dialog[open] .text-preview[data-font-loaded="true"]');
  assert.equal(await page.inputValue('dialog[open] textarea'), 'Hello world');
  const face = await page.evaluate(() => [...document.fonts].some((f) => f.family.startsWith('OzPreview') && f.status === 'loaded'));
  assert.ok(face, 'the preview font is loaded as a web font');
  await page.fill('dialog[open] textarea', 'Goodbye moon');
  assert.equal(await page.textContent('dialog[open] .text-preview'), 'Goodbye moon');
  await shot(page, '08-fix-word');
  await page.click('dialog[open] button[type="submit"]');
  await status(page, 'Line replaced using original font (LiberationSans, embedded).');
  assert.equal(await page.locator('dialog[open]').count(), 0);
  await page.waitForSelector('.text-word[data-text="Goodbye"]');

  await page.keyboard.press('Control+s');
  await status(page, 'Saved as words_edited.pdf.');
  const text = execFileSync('pdftotext', [path.join(work, 'words_edited.pdf'), '-']).toString();
  assert.match(text, /Goodbye moon/);
  assert.doesNotMatch(text, /Hello/);
  assert.match(text, /A line that stays as it is\./);

  await page.click('#tool-undo');
  await status(page, 'Undone.');
  await page.waitForSelector('.text-word[data-text="Hello"]');
  assert.deepEqual(problems, []);
  await page.close();
});

// ---- reading aids

const searchSays = (page, sentence) =>
  page.waitForFunction((s) => document.getElementById('search-summary').textContent === s, sentence);
const searchAt = (page, place) =>
  page.waitForFunction((p) => document.getElementById('search-place').textContent === p, place);

// The share of inked pixels of a page's picture under a box of the page (its client rect).
function inkUnder(page, index, selector, shiftBoxes = 0) {
  return page.evaluate(({ index, selector, shiftBoxes }) => {
    const slot = document.querySelector(`.page-slot[data-page="${index}"]`);
    const img = slot.querySelector('img');
    const box = slot.querySelector(selector).getBoundingClientRect();
    const frame = slot.getBoundingClientRect();
    const kx = img.naturalWidth / frame.width;
    const ky = img.naturalHeight / frame.height;
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const x = Math.round((box.left - frame.left) * kx);
    const y = Math.round((box.top - frame.top + shiftBoxes * box.height) * ky);
    const { data } = g.getImageData(x, y, Math.max(1, Math.round(box.width * kx)), Math.max(1, Math.round(box.height * ky)));
    let inked = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 128 && data[i + 1] < 128 && data[i + 2] < 128) inked++;
    return inked / (data.length / 4);
  }, { index, selector, shiftBoxes });
}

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
  const under = await inkUnder(page, 0, '.search-box');
  const below = await inkUnder(page, 0, '.search-box', 3);
  assert.ok(under > 0.08 && below < 0.01, `ink under the mark ${under}, below it ${below}`);
  await shot(page, '09-search');

  await page.keyboard.press('Enter');
  await searchAt(page, '2 of 4');
  assert.equal(await page.locator('.page-slot[data-page="1"] .search-box').count(), 1);
  assert.equal(await page.inputValue('#page-number'), '2');
  assert.ok(await boxInView(page), 'the second hit is scrolled into view');
  await page.keyboard.press('F3');
  await searchAt(page, '3 of 4');
  assert.equal(await page.locator('.page-slot[data-page="2"] .search-box').count(), 1);
  assert.equal(await page.inputValue('#page-number'), '3');
  assert.ok(await boxInView(page), 'the third hit is scrolled into view');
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
  assert.equal(await page.inputValue('#page-number'), '3');
  const offset = await page.evaluate(() => {
    const slot = document.querySelector('.page-slot[data-page="2"]');
    const spot = slot.offsetTop + (842 - 320) * (slot.offsetHeight / 842);
    return spot - document.getElementById('pages').scrollTop;
  });
  assert.ok(offset >= 0 && offset < 40, `the spot is ${offset} px under the top of the view`);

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
  assert.ok(await page.isVisible('.tab-current .tab-dirty'), 'the put-back changes are not saved yet');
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
  assert.equal((await pagePicture(page)).wide, false);
  assert.deepEqual(problems, []);
  await page.close();
});

// ---- marking up and the items on a page

// A point of a page in display points (zoom 1, origin top left) as a spot on the screen.
const onScreen = (page, index, [x, y]) => page.evaluate(({ index, x, y }) => {
  const box = document.querySelector(`.page-slot[data-page="${index}"]`).getBoundingClientRect();
  const size = Viewer.shown().info.pages[index];
  return [box.left + x / size.w * box.width, box.top + y / size.h * box.height];
}, { index, x, y });

async function dragOnPage(page, from, to, index = 0) {
  const [a, b] = [await onScreen(page, index, from), await onScreen(page, index, to)];
  await page.mouse.move(...a);
  await page.mouse.down();
  await page.mouse.move(...b, { steps: 8 });
  await page.mouse.up();
}

const layoutOf = (page, index = 0) => page.evaluate((i) => Api.doc(null, 'page_layout', i), index);
const centre = ([x0, y0, x1, y1]) => [(x0 + x1) / 2, (y0 + y1) / 2];

function assertNear(actual, expected, what, slack = 1) {
  assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) < slack), `${what}: ${actual} is not ${expected}`);
}

// Pointer events land on whole CSS pixels: what a drag gives is good to about a pixel and a
// half, in points at the zoom on screen.
const dragSlack = (page, index = 0) => page.evaluate((i) => {
  const box = document.querySelector(`.page-slot[data-page="${i}"]`).getBoundingClientRect();
  return Math.max(1, 1.5 * Viewer.shown().info.pages[i].w / box.width);
}, index);

function markingPdf(name, fields = []) {
  const pdf = path.join(work, name);
  fs.writeFileSync(pdf, handPdf({
    pages: [[[72, 700, 14, 'Alpha beta gamma delta'], [72, 680, 14, 'epsilon zeta eta theta'], [72, 600, 14, 'Untouched line']]],
    fields,
  }));
  return pdf;
}

// Opens the PDF with its whole page in view, so every spot of it can be pointed at.
async function openWhole(page, pdf) {
  await openByPath(page, pdf);
  await drawn(page, 0);
  await page.click('#fit-page');
}

test('highlight words by dragging across two lines: one box per line, from word to word', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('highlight.pdf'));
  const words = Object.fromEntries((await layoutOf(page)).words.map((w) => [w[4], w]));

  await page.click('[data-tool="highlight"]');
  await dragOnPage(page, [100, 400], [300, 420]);
  await status(page, 'There are no words there to mark.');
  await dragOnPage(page, centre(words.beta), centre(words.zeta));
  await status(page, 'Highlighted.');
  await page.waitForSelector('.page-slot[data-page="0"][data-rendered="true"]');
  await shot(page, '14-highlighted');
  assert.ok(await page.isVisible('.tab-current .tab-dirty'));
  const [mark] = (await layoutOf(page)).annots;
  assert.equal(mark.kind, 'highlight');

  // Escape puts the tool down: the page's items are clickable again.
  await page.keyboard.press('Escape');
  assert.equal(await page.getAttribute('[data-tool="highlight"]', 'aria-pressed'), 'false');
  await page.waitForSelector(`.item-box[data-kind="highlight"]`, { state: 'visible' });

  await page.keyboard.press('Control+s');
  await status(page, 'Saved as highlight_edited.pdf.');
  const shown = execFileSync('mutool', ['show', path.join(work, 'highlight_edited.pdf'), 'grep']).toString();
  const quads = shown.split('\n').find((l) => l.includes('/Highlight')).match(/\/QuadPoints\[([^\]]*)\]/)[1].trim().split(/\s+/).map(Number);
  assert.equal(quads.length, 16, 'two lines, two boxes');
  // Quads are in PDF space: x as shown, y from the bottom. Line 1 runs from "beta" to its end,
  // line 2 from its start to "zeta".
  const xs = (q) => [Math.min(...quads.slice(q * 8, q * 8 + 8).filter((_, i) => i % 2 === 0)), Math.max(...quads.slice(q * 8, q * 8 + 8).filter((_, i) => i % 2 === 0))];
  assertNear(xs(0), [words.beta[0], words.delta[2]], 'line 1');
  assertNear(xs(1), [words.epsilon[0], words.zeta[2]], 'line 2');
  assert.deepEqual(problems, []);
  await page.close();
});

test('draw a box, move it and pull its corner; each is one undo step', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('box.pdf'));
  await page.click('[data-tool="rect"]');
  await dragOnPage(page, [100, 300], [250, 400]);
  await status(page, 'Box added.');
  await page.keyboard.press('Escape');
  const rectNow = async () => (await layoutOf(page)).annots[0].rect;
  const drawnAt = await rectNow();
  const slack = await dragSlack(page);
  assertNear(drawnAt, [100, 300, 250, 400], 'the box as drawn (with its line width)', slack);

  await page.waitForSelector('.item-box[data-kind="box"]');
  await dragOnPage(page, centre(drawnAt), [centre(drawnAt)[0] + 60, centre(drawnAt)[1] + 40]);
  await status(page, 'Updated.');
  const movedTo = await rectNow();
  assertNear(movedTo, [drawnAt[0] + 60, drawnAt[1] + 40, drawnAt[2] + 60, drawnAt[3] + 40], 'moved', slack);

  // Still chosen: its corner handles pull it larger.
  await page.waitForSelector('.item-selected .item-handle[data-corner="se"]');
  await dragOnPage(page, [movedTo[2], movedTo[3]], [movedTo[2] + 40, movedTo[3] + 30]);
  await status(page, 'Updated.');
  assertNear(await rectNow(), [movedTo[0], movedTo[1], movedTo[2] + 40, movedTo[3] + 30], 'resized', slack);
  await shot(page, '15-box-resized');

  await page.click('#tool-undo');
  await status(page, 'Undone.');
  assertNear(await rectNow(), movedTo, 'one undo: back to before the resize');
  await page.click('#tool-undo');
  await status(page, 'Undone.');
  assertNear(await rectNow(), drawnAt, 'and before the move');
  assert.deepEqual(problems, []);
  await page.close();
});

test('add a note with its text, move it, retype it and delete it with the Delete key; add a link', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('note.pdf'));
  await page.click('[data-tool="note"]');
  const [x, y] = await onScreen(page, 0, [300, 200]);
  await page.mouse.click(x, y);
  await page.fill('dialog[open] textarea', 'Call Ann');
  await page.click('dialog[open] button[type="submit"]');
  await status(page, 'Note added.');
  await page.click('[data-tool="note"]');   // chosen again: back to viewing
  const note = (await layoutOf(page)).annots[0];
  assert.equal(note.text, 'Call Ann');

  await page.waitForSelector('.item-box[data-kind="note"]');
  await dragOnPage(page, centre(note.rect), [centre(note.rect)[0] + 50, centre(note.rect)[1]]);
  await status(page, 'Moved.');
  const moved = (await layoutOf(page)).annots[0];
  assertNear(moved.rect, [note.rect[0] + 50, note.rect[1], note.rect[2] + 50, note.rect[3]], 'moved', await dragSlack(page));

  await page.click('.item-bar button:text("Edit text")');
  assert.equal(await page.inputValue('dialog[open] textarea'), 'Call Ann');
  await page.fill('dialog[open] textarea', 'Call Bob');
  await page.keyboard.press('Control+Enter');
  await status(page, 'Text updated.');
  assert.equal((await layoutOf(page)).annots[0].text, 'Call Bob');
  await page.waitForSelector('.item-selected[data-kind="note"]');
  await shot(page, '16-note-chosen');

  await page.keyboard.press('Delete');
  await status(page, 'Note deleted.');
  assert.deepEqual((await layoutOf(page)).annots, []);
  assert.equal(await page.locator('.item-box').count(), 0);

  // A link asks for its address the same way.
  await page.click('[data-tool="link"]');
  await dragOnPage(page, [72, 300], [200, 320]);
  await page.fill('dialog[open] input', 'example.com/help');
  await page.keyboard.press('Enter');
  await status(page, 'Link added.');
  assert.deepEqual((await layoutOf(page)).links.map((l) => l.uri), ['https://example.com/help']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('fill in a form: type in a text box and tick a tick box', async () => {
  const pdf = markingPdf('form.pdf', [
    { page: 0, kind: 'text', name: 'name', rect: [72, 500, 300, 520], value: 'Ada' },
    { page: 0, kind: 'check', name: 'agree', rect: [72, 460, 86, 474], checked: false },
  ]);
  const { page, problems } = await openPage();
  await openByPath(page, pdf);
  await drawn(page, 0);
  await page.click('.field-text');
  assert.equal(await page.inputValue('.field-input'), 'Ada');
  await page.fill('.field-input', 'Grace');
  await page.press('.field-input', 'Enter');
  await status(page, 'Filled in name.');
  await page.click('.field-check');
  await status(page, 'Ticked agree.');
  await page.waitForSelector('.field-check[aria-pressed="true"]');
  await shot(page, '17-form');
  const fields = Object.fromEntries((await layoutOf(page)).fields.map((f) => [f.name, f]));
  assert.equal(fields.name.value, 'Grace');
  assert.equal(fields.agree.checked, true);

  await page.click('.field-check');
  await status(page, 'Unticked agree.');
  assert.equal((await layoutOf(page)).fields.find((f) => f.name === 'agree').checked, false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('bookmarks come back with the document and follow their pages', async () => {
  const pdf = makePdf('marks.pdf', 3);
  const { page, problems } = await openPage();
  const bookmarked = () => page.$$eval('.thumb.thumb-bookmarked', (all) => all.map((t) => Number(t.dataset.page)));
  await openByPath(page, pdf);
  await drawn(page, 0);
  await page.fill('#page-number', '3');
  await page.press('#page-number', 'Enter');
  await page.keyboard.press('Control+d');
  await status(page, 'Page 3 bookmarked.');
  assert.deepEqual(await bookmarked(), [2]);
  assert.equal(await page.getAttribute('#tool-bookmark', 'aria-pressed'), 'true');

  // The file opened again shows its bookmarks, on the thumbnails and in the contents panel.
  await page.click('.tab-current .tab-close');
  await openByPath(page, pdf);
  await drawn(page, 0);
  await page.waitForSelector('.thumb[data-page="2"].thumb-bookmarked');
  assert.deepEqual(await bookmarked(), [2]);
  await page.click('#tool-contents');
  assert.deepEqual(await page.$$eval('.bookmark-entry', (all) => all.map((e) => e.textContent)), ['Page 3']);
  await shot(page, '14-bookmarks');

  // Page 1 goes: the bookmark stays with its page, now the second.
  await page.click('.thumb[data-page="0"]');
  await page.click('#tool-delete');
  await page.waitForFunction(() => document.getElementById('page-count').textContent === '2');
  await page.waitForSelector('.thumb[data-page="1"].thumb-bookmarked');
  assert.deepEqual(await bookmarked(), [1]);
  await page.click('.bookmark-entry .contents-link');
  assert.equal(await page.inputValue('#page-number'), '2');
  assert.equal(await page.getAttribute('#tool-bookmark', 'aria-pressed'), 'true');
  await page.click('#tool-bookmark');
  await page.waitForFunction(() => !document.querySelector('.thumb-bookmarked'));
  assert.equal(await page.isVisible('#bookmarks-section'), false);
  await page.click('.tab-current .tab-close');
  await page.click('dialog[open] button:text("Don\'t save")');
  assert.deepEqual(problems, []);
  await page.close();
});

test('two pages side by side, kept for the next opening', async () => {
  const pdf = makePdf('spread.pdf', 3);
  const { page, problems } = await openPage();
  const rows = () => page.$$eval('.page-slot', (all) => all.map((s) => s.offsetTop));
  await openByPath(page, pdf);
  await drawn(page, 0);
  await page.click('#spread');
  const [a, b, c] = await rows();
  assert.equal(a, b, 'pages 1 and 2 share a row');
  assert.ok(c > a, 'page 3 starts the next row');
  const fits = await page.evaluate(() => {
    const view = document.getElementById('pages');
    const right = document.querySelector('.page-slot[data-page="1"]').getBoundingClientRect().right;
    return right <= view.getBoundingClientRect().right;
  });
  assert.ok(fits, 'fit width makes room for both pages');
  await page.waitForTimeout(600);
  await shot(page, '15-spread');
  await page.waitForTimeout(1200);  // the view is remembered a moment after it changes
  await page.click('.tab-current .tab-close');
  await openByPath(page, pdf);
  await drawn(page, 0);
  assert.equal(await page.getAttribute('#spread', 'aria-pressed'), 'true');
  const [again, beside] = await rows();
  assert.equal(again, beside);
  await page.click('#spread');
  const [one, two] = await rows();
  assert.ok(two > one, 'one page under the other again');
  assert.deepEqual(problems, []);
  await page.close();
});
