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
