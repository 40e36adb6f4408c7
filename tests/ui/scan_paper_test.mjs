// Scanning paper in the browser: pages from SANE's test scanner (never the system's scanner
// configuration), one turned and moved, Make PDF, and the PDF read back by Poppler.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPage, drawn, shot, useApp, waitUntil, becomes, eventually, keepAnswers, answersTaken } from './harness.mjs';
import { useSaneTestDevice } from './sane_test_device.mjs';

// The program's temporary folder and its only scanner: SANE's test backend, named in a
// dll.conf of our own. Both are set before useApp starts the program.
const own = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-scan-'));
useSaneTestDevice(own);
process.env.TMPDIR = own;

useApp();

const sessionFolders = () => fs.readdirSync(own).filter((n) => n.startsWith('kavrin_scan_'));
const pageIds = (page) => page.$$eval('#scan-pages .scan-page', (items) => items.map((i) => i.dataset.id));

async function scanOne(page, count) {
  await page.click('#scan-device-button');
  await page.waitForFunction((n) => document.querySelectorAll('#scan-pages .scan-page img').length === n, count);
  await page.waitForFunction(() => document.getElementById('scan-device-state').textContent === 'Page added.');
}

test('two scanned pages, one turned and moved first, become an A4 PDF', async () => {
  const { page, problems } = await openPage();
  await page.click('#home-scan');
  await page.waitForSelector('#scan-screen:not([hidden])');
  assert.match(await page.textContent('#scan-paper option[value="auto"]'), /^Auto \((A4|Letter)\)$/);
  assert.equal(await page.textContent('#scan-empty'), 'No pages yet.');
  assert.equal(sessionFolders().length, 1);

  await scanOne(page, 1);
  await scanOne(page, 2);
  const [first, second] = await pageIds(page);
  await page.click('button[aria-label="Turn page 2"]');
  await page.waitForSelector(`.scan-page[data-id="${second}"][data-rot="90"] img`);
  assert.equal(await page.getAttribute(`.scan-page[data-id="${second}"]`, 'data-landscape'), 'true');
  await page.dragAndDrop(`.scan-page[data-id="${second}"]`, `.scan-page[data-id="${first}"]`);
  await page.waitForFunction((id) => document.querySelector('#scan-pages .scan-page').dataset.id === id, second);
  await shot(page, 'scan-tray');

  await page.selectOption('#scan-paper', 'a4');
  await page.click('#scan-make');
  await page.waitForFunction(() => /^Saved 2 pages as Scan .*\.pdf\.$/.test(document.getElementById('scan-result').textContent));
  await page.locator('#scan-make').scrollIntoViewIfNeeded();
  await shot(page, 'scan-made');
  const name = (await page.textContent('#scan-result')).replace(/^Saved 2 pages as /, '').replace(/\.$/, '');
  const pdf = path.join(await page.textContent('#scan-folder'), name);
  const info = execFileSync('pdfinfo', ['-f', '1', '-l', '2', pdf]).toString();
  assert.match(info, /Page +1 size: +841\.89 x 595\.28 pts \(A4\)/, info);
  assert.match(info, /Page +2 size: +595\.28 x 841\.89 pts \(A4\)/, info);
  const pictures = execFileSync('pdfimages', ['-list', pdf]).toString();
  assert.equal((pictures.match(/ gray +1 +8 +jpeg /g) || []).length, 2, pictures);

  await page.click('#scan-open');
  await drawn(page, 0);
  await page.click('#home-tab');
  await page.waitForSelector('#scan-screen:not([hidden])');
  await page.click('#scan-back');
  await page.waitForSelector('#scan-screen', { state: 'hidden' });
  await page.waitForFunction(() => !document.getElementById('home-main').hidden);
  await waitUntil(() => sessionFolders().length === 0);
  assert.deepEqual(sessionFolders(), [], 'leaving the screen ends the scan and removes its pictures');
  assert.deepEqual(problems, []);
});

const dialogText = (page) => page.textContent('dialog.dialog .dialog-text');
const trayCount = (page) => page.evaluate(async () => (await Api.call('scan_status', [])).pages?.length ?? -1);

test('pages not yet in a PDF outlive Back and a reload, and go only when discarded', async () => {
  const { page, problems } = await openPage();
  await page.click('#home-tab');  // the first test left a document open
  await page.click('#home-scan');
  await page.waitForSelector('#scan-screen:not([hidden])');
  await scanOne(page, 1);
  await scanOne(page, 2);
  const folder = sessionFolders();

  await page.click('#scan-back');
  assert.equal(await dialogText(page), "2 pages in the tray aren't in a PDF yet.");
  // The screen goes before the app is told: what it does to the tray is done once it has answered.
  const told = page.waitForResponse((r) => r.url().endsWith('/api/scan_phone_stop'));
  await page.getByRole('button', { name: 'Keep for later' }).click();
  await page.waitForFunction(() => !document.getElementById('home-main').hidden);
  await told;
  assert.deepEqual(sessionFolders(), folder);
  assert.equal(await trayCount(page), 2);

  await page.reload();
  await page.waitForSelector('html[data-ready="true"]');
  await page.click('#home-tab');
  await page.click('#home-scan');
  assert.equal(await dialogText(page), '2 pages from your last scan are still in the tray. A new scan throws them away.');
  await page.getByRole('button', { name: 'Carry on' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#scan-pages .scan-page img').length === 2);
  assert.deepEqual(sessionFolders(), folder);

  await page.click('#scan-back');
  await page.getByRole('button', { name: 'Stay' }).click();
  assert.equal(await page.isVisible('#scan-screen'), true);
  await page.click('#scan-back');
  await page.getByRole('button', { name: 'Keep for later' }).click();
  await page.waitForFunction(() => !document.getElementById('home-main').hidden);
  await page.click('#home-scan');
  await page.getByRole('button', { name: 'Discard 2 pages and start anew' }).click();
  await page.waitForSelector('#scan-screen:not([hidden])');
  assert.equal(await page.textContent('#scan-empty'), 'No pages yet.');
  assert.equal(await trayCount(page), 0);
  assert.notDeepEqual(sessionFolders(), folder);

  await scanOne(page, 1);
  await page.click('#scan-back');
  assert.equal(await dialogText(page), "1 page in the tray isn't in a PDF yet.");
  await page.getByRole('button', { name: 'Discard 1 page' }).click();
  await page.waitForFunction(() => !document.getElementById('home-main').hidden);
  await waitUntil(() => sessionFolders().length === 0);
  assert.deepEqual(sessionFolders(), []);
  await becomes(() => trayCount(page), -1);
  assert.deepEqual(problems, []);
});

test('a tray status asked for before a page was turned and answered after leaves the page turned', async () => {
  const { page, problems } = await openPage();
  await page.click('#home-tab');  // the first test left a document open
  await page.click('#home-scan');
  await page.waitForSelector('#scan-screen:not([hidden])');
  await scanOne(page, 1);
  const [id] = await pageIds(page);
  // The next status's answer is held.
  await keepAnswers(page, 'scan_status');
  const held = [];
  await page.route('**/api/scan_status', async (route) => {
    if (held.length) return route.continue();
    held.push({ route, response: await route.fetch() });
  });
  await eventually(() => held.length, (n) => assert.equal(n, 1));

  await page.click('button[aria-label="Turn page 1"]');
  await page.waitForSelector(`.scan-page[data-id="${id}"][data-rot="90"] img`);
  await held[0].route.fulfill({ response: held[0].response });
  await answersTaken(page);
  assert.equal(await page.getAttribute(`.scan-page[data-id="${id}"]`, 'data-rot'), '90');

  await page.click('#scan-back');
  await page.getByRole('button', { name: 'Discard 1 page' }).click();
  await page.waitForFunction(() => !document.getElementById('home-main').hidden);
  await waitUntil(() => sessionFolders().length === 0);
  assert.deepEqual(problems, []);
});
