// Opening files that need LibreOffice, with a stand-in LibreOffice: a long opening keeps its
// place in the tab strip and can be stopped; a words-only copy says so above its pages.
// The tab strip keeps the tab on screen in view.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { work, openPage, shot, openByPath, useApp, status, makePdf, drawn, eventually } from './harness.mjs';

// Found on PATH before the real one: a file named "slow…" never finishes, the others fail.
const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-soffice-'));
fs.writeFileSync(path.join(bin, 'soffice'),
  '#!/bin/sh\nfor a in "$@"; do case "$a" in *slow*) exec sleep 600;; esac; done\nexit 1\n', { mode: 0o755 });
process.env.PATH = bin + ':' + process.env.PATH;
after(() => fs.rmSync(bin, { recursive: true, force: true }));

useApp();

// A stored zip of one part, as small as a Word file can be.
function crc32(bytes) {
  let crc = ~0;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}
function writeDocx(file, words) {
  const name = Buffer.from('word/document.xml');
  const data = Buffer.from('<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
    + `<w:body><w:p><w:r><w:t>${words}</w:t></w:r></w:p></w:body></w:document>`);
  const crc = crc32(data);
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt32LE(crc, 14);
  local.writeUInt32LE(data.length, 18); local.writeUInt32LE(data.length, 22); local.writeUInt16LE(name.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0); central.writeUInt16LE(20, 4); central.writeUInt16LE(20, 6);
  central.writeUInt32LE(crc, 16); central.writeUInt32LE(data.length, 20); central.writeUInt32LE(data.length, 24);
  central.writeUInt16LE(name.length, 28);
  const end = Buffer.alloc(22);
  const centralAt = local.length + name.length + data.length;
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(1, 8); end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + name.length, 12); end.writeUInt32LE(centralAt, 16);
  fs.writeFileSync(file, Buffer.concat([local, name, data, central, name, end]));
}

const stripText = (page) => page.$$eval('#tab-list .tab', (tabs) => tabs.map((t) => t.textContent.replace('\u00d7', '').trim()));

test('a long opening stays in the tab strip after a switch and stops from there', async () => {
  const { page, problems } = await openPage();
  const letter = makePdf('letter.pdf', 1);
  await openByPath(page, letter);
  await drawn(page, 0);
  const slow = path.join(work, 'slow report.docx');
  writeDocx(slow, 'Quarterly figures');
  await openByPath(page, slow);
  await page.waitForSelector('#tab-list .tab-opening');
  assert.equal(await page.isVisible('#status-stop'), true);

  await page.click('#tab-list .tab:not(.tab-opening) .tab-label');
  await eventually(() => stripText(page), (tabs) => assert.deepEqual(tabs, ['letter.pdf', 'Opening slow report.docx\u2026']));
  await shot(page, 'slow-open-01-opening');
  await page.click('button[aria-label="Stop opening slow report.docx"]');
  await status(page, "Stopped - slow report.docx wasn't opened.");
  await eventually(() => stripText(page), (tabs) => assert.deepEqual(tabs, ['letter.pdf']));
  assert.deepEqual(problems, []);
});

test('a words-only copy says so above its pages, on its own tab only', async () => {
  const { page, problems } = await openPage();
  const memo = path.join(work, 'memo.docx');
  writeDocx(memo, 'Minutes of the harbour board');
  const note = "This shows the words only - LibreOffice couldn't convert it.";
  await openByPath(page, memo);
  await status(page, 'Opened memo.docx. ' + note);
  await page.waitForSelector('#copy-bar:not([hidden])');
  assert.equal(await page.textContent('#copy-note'), note);
  await shot(page, 'slow-open-02-words-only');

  await page.click('#tab-list .tab:has-text("letter.pdf") .tab-label');
  await page.waitForSelector('#copy-bar[hidden]', { state: 'attached' });
  await page.click('#tab-list .tab:has-text("memo.docx") .tab-label');
  await page.waitForSelector('#copy-bar:not([hidden])');
  assert.deepEqual(problems, []);
});

test('the tab strip keeps the tab on screen in view', async () => {
  const { page, problems } = await openPage();
  for (let i = 1; i <= 14; i++) {
    await openByPath(page, makePdf(`long name of document ${i}.pdf`, 1));
    await page.waitForFunction((n) => document.querySelector('#tab-list .tab-current .tab-name')?.textContent === n,
      `long name of document ${i}.pdf`);
  }
  const inView = () => page.evaluate(() => {
    const strip = document.getElementById('tab-list').getBoundingClientRect();
    const tab = document.querySelector('#tab-list .tab-current').getBoundingClientRect();
    return tab.left >= strip.left - 1 && tab.right <= strip.right + 1;
  });
  assert.ok(await page.evaluate(() => {
    const strip = document.getElementById('tab-list');
    return strip.scrollWidth > strip.clientWidth;
  }), 'the tabs are wider than the strip');
  assert.equal(await inView(), true);
  await page.keyboard.press('Control+Tab');  // round to Home, then the first tab
  await page.keyboard.press('Control+Tab');
  await page.waitForFunction(() => document.querySelector('#tab-list .tab-current .tab-name')?.textContent
    === 'letter.pdf');
  assert.equal(await inView(), true);
  await shot(page, 'slow-open-03-many-tabs');
  assert.deepEqual(problems, []);
});
