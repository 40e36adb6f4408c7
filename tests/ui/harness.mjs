// The shared harness of the page's browser tests: the real program in developer mode, Debian's
// Chromium, fixtures and the helpers that read the page. Each *_test.mjs file calls useApp().
// ORLENZO_BIN names the program, ORLENZO_TEST_OUTPUT the folder for the screenshots.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { handPdf } from './hand_pdf.mjs';

export const HERE = path.dirname(fileURLToPath(import.meta.url));
export const BIN = process.env.ORLENZO_BIN || path.join(HERE, '../../build/orlenzo');
export const OUT = process.env.ORLENZO_TEST_OUTPUT || path.join(path.dirname(BIN), 'test-output/ui');
export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// A wait's limit only catches a hang, never a slow machine: a busy one draws a page many times slower.
export const LIMIT_MS = 300000;

// Waits for `check()` to hold.
export async function waitUntil(check, limitMs = LIMIT_MS) {
  for (const until = Date.now() + limitMs; !(await check()) && Date.now() < until;) await new Promise((r) => setTimeout(r, 50));
}

// Reads until `check` (an assertion) passes on what `read()` gave, for a value that a poll, a
// timer or a later answer sets; past the limit the check's own failure on the last read stands.
export async function eventually(read, check, limitMs = LIMIT_MS) {
  for (const until = Date.now() + limitMs; ;) {
    const value = await read();
    try {
      check(value);
      return value;
    } catch (failure) {
      if (Date.now() >= until) throw failure;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Waits until `read()` gives `expected` (compared deeply), for page state set after the step waited for.
export const becomes = (read, expected, message) => eventually(read, (value) => assert.deepEqual(value, expected, message));

export const FILE_NOT_FOUND = "That file can't be found - it may have been moved or deleted.";

export let work;      // a fresh folder: the program's home and the test's PDFs
export let app;       // {proc, url}
export let context;   // the browser

// ---- fixtures

// A PDF made by mutool: each page a heading and a blue box, so a drawn page has colour.
export function makePdf(name, pages) {
  const dir = fs.mkdtempSync(path.join(work, 'pages-'));
  const files = [];
  for (let i = 1; i <= pages; i++) {
    const file = path.join(dir, `p${i}.txt`);
    fs.writeFileSync(file, [
      '%%MediaBox 0 0 595 842',
      '%%Font F1 Helvetica',
      // The name in the bytes: the app remembers documents by their content, so two tests'
      // files must not share what the app remembers of them.
      `% ${name}`,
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
export function readingPdf(name) {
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

export function startApp(home, files = []) {
  return new Promise((resolve, reject) => {
    const proc = spawn(BIN, ['--serve', '0', ...files], {
      // Secrets in a folder of the test's own: the page never reaches a keyring of the machine.
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
        KAVRIN_SECRETS_DIR: process.env.KAVRIN_SECRETS_DIR || path.join(home, 'secrets') },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let seen = '';
    const timer = setTimeout(() => reject(new Error('no banner from ' + BIN)), LIMIT_MS);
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

export async function openPage() {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  // Every file the page asks of the program exists (the icon too).
  const origin = new URL(app.url).origin;
  page.on('response', (r) => {
    const url = new URL(r.url());
    if (url.origin === origin && !url.pathname.startsWith('/api/') && r.status() >= 400) problems.push(`${r.status()} ${url.pathname}`);
  });
  await page.goto(app.url);
  await page.waitForSelector('html[data-ready="true"]');
  return { page, problems };
}

export const shot = (page, name) => page.screenshot({ path: path.join(OUT, name + '.png') });

// From the home screen, as a person in developer mode does.
export async function openByPath(page, pdf) {
  await page.click('#home-tab');
  await page.fill('#path-input', pdf);
  await page.press('#path-input', 'Enter');
}

// Clicks a control as a person reaches it: through its menu, or the mark-up bar, when it is out of sight.
export async function press(page, selector) {
  const target = page.locator(selector).first();
  if (!(await target.isVisible())) {
    const opener = await target.evaluate((node) => {
      const menu = node.closest('[role="menu"]');
      if (menu) return `[aria-controls="${menu.id}"]`;
      return node.closest('#markbar') ? '#tool-markup' : null;
    });
    if (opener) await page.click(opener);
  }
  await target.click();
}

export const status = (page, sentence) =>
  page.waitForFunction((s) => document.getElementById('status-text').textContent === s, sentence);

export const drawn = (page, index) => page.waitForSelector(`.page-slot[data-page="${index}"][data-rendered="true"]`);

// The share of page 1's picture that is not white, and its shape.
export function pagePicture(page) {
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

export const landscape = (page, wide) =>
  page.waitForFunction((w) => {
    const img = document.querySelector('.page-slot[data-page="0"][data-rendered="true"] img');
    return img && img.complete && img.naturalWidth > 0 && (img.naturalWidth > img.naturalHeight) === w;
  }, wide);

// ---- set-up

// Starts the program and the browser before a file's tests and stops them after.
export function useApp() {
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
    context.setDefaultTimeout(LIMIT_MS);
  });

  after(async () => {
    await context?.close();
    if (app) {
      app.proc.removeAllListeners('exit');
      app.proc.kill('SIGTERM');
    }
    fs.rmSync(work, { recursive: true, force: true });
  });
}

// ---- reading what the page shows

// The share of inked pixels of a page's picture under a box of the page (its client rect).
export function inkUnder(page, index, selector, shiftBoxes = 0) {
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


// ---- marking up and the items on a page

// A point of a page in display points (zoom 1, origin top left) as a spot on the screen.
export const onScreen = (page, index, [x, y]) => page.evaluate(({ index, x, y }) => {
  const box = document.querySelector(`.page-slot[data-page="${index}"]`).getBoundingClientRect();
  const size = Viewer.shown().info.pages[index];
  return [box.left + x / size.w * box.width, box.top + y / size.h * box.height];
}, { index, x, y });

export async function dragOnPage(page, from, to, index = 0) {
  const [a, b] = [await onScreen(page, index, from), await onScreen(page, index, to)];
  await page.mouse.move(...a);
  await page.mouse.down();
  await page.mouse.move(...b, { steps: 8 });
  await page.mouse.up();
}

export const layoutOf = (page, index = 0) => page.evaluate((i) => Api.doc(null, 'page_layout', i), index);
export const centre = ([x0, y0, x1, y1]) => [(x0 + x1) / 2, (y0 + y1) / 2];

export function assertNear(actual, expected, what, slack = 1) {
  assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) < slack), `${what}: ${actual} is not ${expected}`);
}

// Pointer events land on whole CSS pixels: what a drag gives is good to about a pixel and a
// half, in points at the zoom on screen.
export const dragSlack = (page, index = 0) => page.evaluate((i) => {
  const box = document.querySelector(`.page-slot[data-page="${i}"]`).getBoundingClientRect();
  return Math.max(1, 1.5 * Viewer.shown().info.pages[i].w / box.width);
}, index);

export function markingPdf(name, fields = []) {
  const pdf = path.join(work, name);
  fs.writeFileSync(pdf, handPdf({
    pages: [[[72, 700, 14, 'Alpha beta gamma delta'], [72, 680, 14, 'epsilon zeta eta theta'], [72, 600, 14, 'Untouched line']]],
    fields,
  }));
  return pdf;
}

// Opens the PDF with its whole page in view, so every spot of it can be pointed at.
export async function openWhole(page, pdf) {
  await openByPath(page, pdf);
  await drawn(page, 0);
  await page.click('#fit-page');
}

// Keeps the page's own promises of the answers to one call, made with `Api.call` or as a
// document call, so that `answersTaken` waits until the page has handled every one of them.
export const keepAnswers = (page, name) => page.evaluate((name) => {
  window.keptAnswers = [];
  for (const [via, at] of [['call', 0], ['doc', 1]]) {
    const send = Api[via];
    Api[via] = (...args) => {
      const answer = send(...args);
      if (args[at] === name) window.keptAnswers.push(answer);
      return answer;
    };
  }
}, name);
export const answersTaken = (page) => page.evaluate(() => Promise.all(window.keptAnswers).then(() => null));
