// Photos from a phone in the scan screen: "Use your phone" shows the link's QR code and
// address; the phone's page at that address sends a picture through "Choose photos already
// taken" and says "Sent"; the photo's thumbnail joins a page from SANE's test scanner in the
// tray, which becomes a two-page A4 PDF; after Stop the old address has expired.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { OUT, context, eventually, openPage, shot, useApp } from './harness.mjs';
import { useSaneTestDevice } from './sane_test_device.mjs';

// The server may serve only on loopback here; the only scanner is SANE's test backend.
const own = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-phone-'));
useSaneTestDevice(own);
process.env.KAVRIN_PHONE_HOST = '127.0.0.1';

useApp();

// A page drawn by mutool, standing in for a phone's photo of a paper page.
function pagePng() {
  const text = path.join(own, 'page.txt');
  fs.writeFileSync(text, ['%%MediaBox 0 0 595 842', '%%Font F1 Helvetica',
    'BT /F1 40 Tf 72 720 Td (Invoice 2041) Tj ET', '0.2 0.4 0.8 rg 72 420 240 160 re f', ''].join('\n'));
  const pdf = path.join(own, 'page.pdf');
  execFileSync('mutool', ['create', '-o', pdf, text]);
  const png = path.join(own, 'page.png');
  execFileSync('mutool', ['draw', '-q', '-r', '60', '-o', png, pdf]);
  return png;
}

const thumbnails = (page, n) =>
  page.waitForFunction((count) => document.querySelectorAll('#scan-pages .scan-page img').length === count, n);

test('a phone photo and a scanned page, one turned, become an A4 PDF; Stop ends the link', async () => {
  const { page: screen, problems } = await openPage();
  await screen.click('#home-scan');
  await screen.waitForSelector('#scan-screen:not([hidden])');
  await screen.getByRole('button', { name: 'Use your phone' }).click();
  const link = screen.locator('#scan-phone [data-part="link"]');
  await link.waitFor({ state: 'visible' });
  const url = await link.locator('[data-part="url"]').textContent();
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/s\/[A-Za-z0-9_-]{24}\/$/);
  assert.equal(await link.locator('[data-part="address"]').textContent(), url.slice(7, url.indexOf('/s/')));
  // The QR code loads after the link shows.
  await eventually(() => link.locator('img').evaluate((img) => img.complete && img.naturalWidth >= 300), (loaded) => assert.ok(loaded));
  await shot(screen, 'scan-phone-link');

  const phone = await context.newPage();
  await phone.setViewportSize({ width: 390, height: 844 });
  const refused = [];
  phone.on('console', (m) => { if (m.type() === 'error') refused.push(m.text()); });
  await phone.goto(url);
  assert.equal(await phone.title(), 'Send photos to Orlenzo');
  assert.equal(await phone.locator('#status-title').textContent(), 'Ready');
  const choose = phone.waitForEvent('filechooser');
  await phone.getByRole('button', { name: 'Choose photos already taken' }).click();
  await (await choose).setFiles(pagePng());
  await phone.locator('#status-title', { hasText: 'Sent' }).waitFor();
  assert.equal(await phone.locator('#status-detail').textContent(),
    '1 photo on the PC so far. Take the next page, or go back to the PC.');
  await phone.screenshot({ path: path.join(OUT, 'scan-phone-sent.png') });
  assert.deepEqual(refused, [], 'the page keeps to its own content policy');

  const text = path.join(own, 'notes.txt');
  fs.writeFileSync(text, 'not a picture');
  await phone.locator('#library').setInputFiles(text);
  await phone.locator('#status-title', { hasText: 'Not a photo' }).waitFor();
  assert.equal(await phone.locator('#status-detail').textContent(), "notes.txt isn't a picture, so it wasn't sent.");

  await thumbnails(screen, 1);
  await screen.locator('[data-part="count"]', { hasText: '1 photo received' }).waitFor();
  await screen.click('#scan-device-button');
  await thumbnails(screen, 2);
  await screen.click('button[aria-label="Turn page 2"]');
  await screen.waitForSelector('#scan-pages .scan-page:nth-child(2)[data-rot="90"] img');
  await screen.selectOption('#scan-paper', 'a4');
  await screen.click('#scan-make');
  await screen.waitForFunction(() => /^Saved 2 pages as Scan .*\.pdf\.$/.test(document.getElementById('scan-result').textContent));
  await shot(screen, 'scan-phone-made');
  const name = (await screen.textContent('#scan-result')).replace(/^Saved 2 pages as /, '').replace(/\.$/, '');
  const pdf = path.join(await screen.textContent('#scan-folder'), name);
  const info = execFileSync('pdfinfo', ['-f', '1', '-l', '2', pdf]).toString();
  assert.match(info, /Pages: +2\n/, info);
  assert.match(info, /Page +1 size: +595\.28 x 841\.89 pts \(A4\)/, info);
  assert.match(info, /Page +2 size: +841\.89 x 595\.28 pts \(A4\)/, info);

  await screen.getByRole('button', { name: 'Stop' }).click();
  await screen.getByRole('button', { name: 'Use your phone' }).waitFor();
  const gone = await phone.goto(url).then((answer) => answer.status(), () => 'no answer');
  assert.ok(gone === 'no answer' || gone === 403, `the stopped address answered ${gone}`);
  assert.deepEqual(problems, []);
});

