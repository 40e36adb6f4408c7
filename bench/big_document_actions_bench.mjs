// The page's actions on a long document against its own first 12 pages, in developer mode with headless
// Chromium: the list of keys opened and closed (F1, Escape) to the next frame drawn, and Page
// Down, Page Up and End to the new page drawn. Goal: each within 0.1 s of the short file's.
// Needs the built program and tests/ui's packages. Not run by CI:
//   node bench/big_document_actions_bench.mjs [long.pdf]
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, context, startApp, useApp, LIMIT_MS } from '../tests/ui/harness.mjs';

useApp();
const given = process.argv.find((a) => a.endsWith('.pdf'));
const LONG = given || '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';
const RUNS = 5;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const drawnPage = (page, index) => page.waitForFunction((i) => {
  const img = document.querySelector(`.page-slot[data-page="${i}"][data-rendered="true"] img`);
  return img && img.complete && img.naturalWidth > 0;
}, index, { timeout: LIMIT_MS, polling: 'raf' });

// A key pressed in the page, to the frame after it drawn.
const keyToFrame = (page, key) => page.evaluate((k) => new Promise((resolve) => {
  const t0 = performance.now();
  (document.activeElement || document.body).dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0)));
}), key);

async function actions(pdf) {
  const app = await startApp(fs.mkdtempSync(path.join(work, 'home-')), [pdf]);
  const page = await context.newPage();
  const took = { 'F1 (keys)': [], Escape: [], 'Page Down': [], 'Page Up': [], End: [], Home: [] };
  try {
    await page.goto(app.url);
    await drawnPage(page, 0);
    await page.waitForSelector('#thumbs .thumb', { state: 'attached' });
    const last = await page.evaluate(() => Viewer.shown().info.pages.length - 1);
    for (let run = 0; run < RUNS; run++) {
      await page.focus('#pages');
      took['F1 (keys)'].push(await keyToFrame(page, 'F1'));
      await page.waitForSelector('dialog[open] .keys-table');
      // Escape inside the dialog: the dialog's own cancel.
      const t0 = Date.now();
      await page.keyboard.press('Escape');
      await page.waitForSelector('dialog[open]', { state: 'detached', timeout: LIMIT_MS });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
      took.Escape.push(Date.now() - t0);
      await page.focus('#pages');
      for (const [key, name, to] of [['PageDown', 'Page Down', 1], ['PageUp', 'Page Up', 0], ['End', 'End', last], ['Home', 'Home', 0]]) {
        const t1 = Date.now();
        await page.keyboard.press(key);
        await drawnPage(page, to);
        took[name].push(Date.now() - t1);
      }
    }
    return { pages: last + 1, took };
  } finally {
    await page.close();
    app.proc.removeAllListeners('exit');
    app.proc.kill('SIGTERM');
  }
}

test(`actions on ${path.basename(LONG)} against its first 12 pages`, async () => {
  // The same pages, words and pictures: only the length differs.
  const first = path.join(work, 'first-12.pdf');
  execFileSync('mutool', ['merge', '-o', first, LONG, '1-12']);
  const short = await actions(first);
  const long = await actions(LONG);
  for (const name of Object.keys(short.took)) {
    const [a, b] = [median(long.took[name]), median(short.took[name])];
    console.log(`${name}: ${long.pages} pages ${a.toFixed(0)} ms   ${short.pages} pages ${b.toFixed(0)} ms   difference ${(a - b).toFixed(0)} ms (goal <= 100): ${a - b <= 100 ? 'met' : 'missed'}`);
  }
});
