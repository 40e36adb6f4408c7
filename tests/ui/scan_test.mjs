// Words in scans in the browser: a scanned page's words made selectable by the real
// Tesseract, found by search, and taken out again by Undo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, openPage, openByPath, status, drawn, shot, useApp } from './harness.mjs';

useApp();

// An image-only page as a scanner makes it: Ghostscript sets the words and keeps only the
// 200 dpi picture of the page.
function scannedPdf(name, lines) {
  const ps = path.join(work, name + '.ps');
  const body = lines.map((line, k) => `72 ${742 - k * 34} moveto (${line}) show`).join('\n');
  fs.writeFileSync(ps, `%!PS\n/Helvetica findfont 22 scalefont setfont\n${body}\nshowpage\n`);
  const pdf = path.join(work, name);
  execFileSync('gs', ['-q', '-dNOPAUSE', '-dBATCH', '-dSAFER', '-sDEVICE=pdfimage24', '-r200', '-sPAPERSIZE=a4',
    '-dFIXEDMEDIA', `-sOutputFile=${pdf}`, ps]);
  return pdf;
}

const searchSays = (page, sentence) =>
  page.waitForFunction((s) => document.getElementById('search-summary').textContent === s, sentence);

async function search(page, word, sentence) {
  await page.keyboard.press('Control+f');
  await page.fill('#search-input', word);
  await page.press('#search-input', 'Enter');
  await searchSays(page, sentence);
  await page.keyboard.press('Escape');
}

test('a scanned page offers its words, search finds them, Undo takes them out', async () => {
  const pdf = scannedPdf('scan.pdf', ['Invoice number 4711', 'Payable within thirty days']);
  const { page, problems } = await openPage();
  await openByPath(page, pdf);
  await drawn(page, 0);
  await page.waitForSelector('#scan-bar:not([hidden])');
  assert.equal(await page.textContent('#scan-text'), "This document has 1 scanned page: their words can't be selected yet.");
  assert.equal(await page.isVisible('#scan-install'), false);
  await shot(page, 'scan-01-offer');
  await search(page, 'thirty', 'No matches.');

  await page.click('#scan-start');
  await status(page, 'The words on 1 page can now be selected, copied, highlighted and found. Save to keep them.');
  await page.waitForSelector('#scan-bar', { state: 'hidden' });
  await drawn(page, 0);
  await search(page, 'thirty', '1 match on 1 page.');
  await shot(page, 'scan-02-found');

  await page.click('#tool-undo');
  await page.waitForSelector('#tool-undo[disabled]');
  await search(page, 'thirty', 'No matches.');
  assert.deepEqual(problems, []);
});
