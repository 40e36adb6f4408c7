// Printing: from Print in the page to the print dialog for every page of a document (the
// first 99 pages of KOMA-Script's English guide from texlive's documentation, or the PDF given
// as the first argument), against `mutool draw -r 200` of the same pages in the same run.
// Needs the built program and tests/ui's packages. Not run by CI:
//   node --test bench/print_pages_bench.mjs [file.pdf]
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, openPage, openByPath, drawn, press, useApp } from '../tests/ui/harness.mjs';

useApp();
const GUIDE = '/usr/share/doc/texlive-doc/latex/koma-script/scrguide-en.pdf';
const PAGES = 99;
const RUNS = 3;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

function firstPages(from) {
  const out = path.join(work, 'bench.pdf');
  execFileSync('qpdf', ['--empty', '--pages', from, `1-${PAGES}`, '--', out]);
  return out;
}

test(`print ${PAGES} pages against mutool draw -r 200`, async () => {
  const pdf = firstPages(process.argv.find((a) => a.endsWith('.pdf')) || GUIDE);
  const { page } = await openPage();
  await openByPath(page, pdf);
  await drawn(page, 0);
  await page.evaluate(() => { window.print = () => { window.printedAt = performance.now(); }; });
  const ours = [];
  const theirs = [];
  for (let run = 0; run < RUNS; run++) {
    await page.evaluate(() => { delete window.printedAt; });
    await press(page, '#share-print');
    await page.waitForSelector('dialog[open] .print-pages-choice');
    const started = await page.evaluate(() => performance.now());
    await page.getByRole('button', { name: 'Print', exact: true }).click();
    await page.waitForFunction(() => window.printedAt !== undefined, null, { timeout: 0 });
    ours.push(await page.evaluate((t) => window.printedAt - t, started));
    const dir = fs.mkdtempSync(path.join(work, 'mutool-'));
    const t0 = performance.now();
    execFileSync('mutool', ['draw', '-r', '200', '-o', path.join(dir, 'p%d.png'), pdf]);
    theirs.push(performance.now() - t0);
  }
  const [a, b] = [median(ours), median(theirs)];
  console.log(`print ${PAGES} pages: ${a.toFixed(0)} ms   mutool draw -r 200: ${b.toFixed(0)} ms   ratio ${(a / b).toFixed(2)} (goal <= 2)`);
  await page.close();
});
