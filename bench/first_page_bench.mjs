// From starting the program with a file to its first page drawn, in developer mode with headless
// Chromium (already running, as the window's web view is part of the program), for the LaTeX
// manuals of texlive's documentation; then page turns and End on the 1,221-page one. The peer is
// `mutool draw` of the same page at the same pixel size, run in the same go. Goal for the start:
// at most 1.5 s + 1.5 x mutool. Needs the built program and tests/ui's packages. Not run by CI:
//   node bench/first_page_bench.mjs [file.pdf...]
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, context, startApp, useApp, LIMIT_MS } from '../tests/ui/harness.mjs';

useApp();
const DOCS = '/usr/share/doc/texlive-doc/latex';
const given = process.argv.filter((a) => a.endsWith('.pdf'));
const FILES = given.length ? given : [`${DOCS}/amsmath/amsmath.pdf`, `${DOCS}/base/source2e.pdf`];
const RUNS = 5;
const TURNS = 8;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v) => `${v.toFixed(0)} ms`;

const drawnPage = (page, index) => page.waitForFunction((i) => {
  const img = document.querySelector(`.page-slot[data-page="${i}"][data-rendered="true"] img`);
  return img && img.complete && img.naturalWidth > 0;
}, index, { timeout: LIMIT_MS, polling: 'raf' });

const pictureSize = (page, index) => page.$eval(`.page-slot[data-page="${index}"] img`,
  (img) => [img.naturalWidth, img.naturalHeight]);

// `mutool draw` of one page (1-based) at the given pixel size, process start included.
function mutoolDraw(pdf, number, [w, h]) {
  const out = path.join(work, 'mutool.png');
  const t0 = performance.now();
  execFileSync('mutool', ['draw', '-q', '-w', String(w), '-h', String(h), '-o', out, pdf, String(number)]);
  return performance.now() - t0;
}

async function launchToFirstPage(pdf) {
  const home = fs.mkdtempSync(path.join(work, 'home-'));
  const t0 = performance.now();
  const app = await startApp(home, [pdf]);
  const page = await context.newPage();
  try {
    await page.goto(app.url);
    await drawnPage(page, 0);
    const took = performance.now() - t0;
    return { took, size: await pictureSize(page, 0) };
  } finally {
    await page.close();
    app.proc.removeAllListeners('exit');
    app.proc.kill('SIGTERM');
  }
}

for (const pdf of FILES) {
  test(`launch with ${path.basename(pdf)} to its first page drawn, against mutool draw`, async () => {
    const ours = [];
    const theirs = [];
    for (let run = 0; run < RUNS; run++) {
      const { took, size } = await launchToFirstPage(pdf);
      ours.push(took);
      theirs.push(mutoolDraw(pdf, 1, size));
    }
    const [a, b] = [median(ours), median(theirs)];
    const goal = 1500 + 1.5 * b;
    console.log(`${path.basename(pdf)}: launch to page 1 ${ms(a)}   mutool draw ${ms(b)}   ratio ${(a / b).toFixed(2)}   goal <= ${ms(goal)}: ${a <= goal ? 'met' : 'missed'}`);
  });
}

// Page turns (Page Down) and End on the last file, each to the new page drawn.
test(`page turns and End in ${path.basename(FILES[FILES.length - 1])}, against mutool draw`, async () => {
  const pdf = FILES[FILES.length - 1];
  const app = await startApp(fs.mkdtempSync(path.join(work, 'home-')), [pdf]);
  const page = await context.newPage();
  try {
    await page.goto(app.url);
    await drawnPage(page, 0);
    await page.focus('#pages');
    const turns = [];
    const peer = [];
    for (let n = 1; n <= TURNS; n++) {
      const t0 = performance.now();
      await page.keyboard.press('PageDown');
      await drawnPage(page, n);
      turns.push(performance.now() - t0);
      peer.push(mutoolDraw(pdf, n + 1, await pictureSize(page, n)));
    }
    const last = await page.evaluate(() => Viewer.shown().info.pages.length - 1);
    const t0 = performance.now();
    await page.keyboard.press('End');
    await drawnPage(page, last);
    const end = performance.now() - t0;
    const endPeer = mutoolDraw(pdf, last + 1, await pictureSize(page, last));
    console.log(`page turn: ${ms(median(turns))} (slowest ${ms(Math.max(...turns))})   mutool draw ${ms(median(peer))}   ratio ${(median(turns) / median(peer)).toFixed(2)}`);
    console.log(`End: ${ms(end)}   mutool draw ${ms(endPeer)}   ratio ${(end / endPeer).toFixed(2)}`);
  } finally {
    await page.close();
    app.proc.removeAllListeners('exit');
    app.proc.kill('SIGTERM');
  }
});
