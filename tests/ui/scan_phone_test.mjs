// Photos from a phone: "Use your phone" shows the link's QR code and address; the phone's
// page at that address sends a picture through "Choose photos already taken" and says
// "Sent"; the scan screen counts it; after Stop the old address has expired. Until the scan
// tray's screen stands, a stand-in screen with the real phone server serves the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, OUT, HERE } from './harness.mjs';

const STUB = process.env.PHONE_SCAN_STUB || path.join(HERE, '../../build/tests/phone_scan_stub');
let work, stub, context, screenUrl;

function startStub() {
  return new Promise((resolve, reject) => {
    const proc = spawn(STUB, [], { stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => reject(new Error('no address from ' + STUB)), 20000);
    let seen = '';
    proc.on('error', reject);
    proc.stdout.on('data', (chunk) => {
      seen += chunk;
      const found = seen.match(/phone stub on (http:\/\/127\.0\.0\.1:\d+\/index\.html)/);
      if (found) {
        clearTimeout(timer);
        resolve({ proc, url: found[1] });
      }
    });
  });
}

// A page drawn by mutool, as a phone photo of a paper page stands in.
function pagePng() {
  const text = path.join(work, 'page.txt');
  fs.writeFileSync(text, ['%%MediaBox 0 0 595 842', '%%Font F1 Helvetica',
    'BT /F1 40 Tf 72 720 Td (Invoice 2041) Tj ET', '0.2 0.4 0.8 rg 72 420 240 160 re f', ''].join('\n'));
  const pdf = path.join(work, 'page.pdf');
  execFileSync('mutool', ['create', '-o', pdf, text]);
  const png = path.join(work, 'page.png');
  execFileSync('mutool', ['draw', '-q', '-r', '60', '-o', png, pdf]);
  return png;
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-phone-'));
  fs.mkdirSync(OUT, { recursive: true });
  stub = await startStub();
  screenUrl = stub.url;
  context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'browser-')), {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await context?.close();
  stub?.proc.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
});

test('a photo chosen on the phone reaches the scan screen, and Stop ends the link', async () => {
  const screen = await context.newPage();
  await screen.goto(screenUrl);
  await screen.getByRole('button', { name: 'Use your phone' }).click();
  const link = screen.locator('#scan-phone [data-part="link"]');
  await link.waitFor({ state: 'visible' });
  const url = await link.locator('[data-part="url"]').textContent();
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/s\/[A-Za-z0-9_-]{24}\/$/);
  assert.equal(await link.locator('[data-part="address"]').textContent(), url.slice(7, url.indexOf('/s/')));
  assert.ok(await link.locator('img').evaluate((img) => img.complete && img.naturalWidth >= 300));
  await screen.screenshot({ path: path.join(OUT, 'scan_phone_link.png') });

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
  await phone.getByAltText('Page 1').waitFor();
  await phone.screenshot({ path: path.join(OUT, 'scan_phone_sent.png') });
  assert.deepEqual(refused, [], 'the page keeps to its own content policy');

  const text = path.join(work, 'notes.txt');
  fs.writeFileSync(text, 'not a picture');
  await phone.locator('#library').setInputFiles(text);
  await phone.locator('#status-title', { hasText: 'Not a photo' }).waitFor();
  assert.equal(await phone.locator('#status-detail').textContent(), "notes.txt isn't a picture, so it wasn't sent.");

  await screen.locator('[data-part="count"]', { hasText: '1 photo received' }).waitFor();
  await screen.getByRole('button', { name: 'Stop' }).click();
  await screen.getByRole('button', { name: 'Use your phone' }).waitFor();

  const gone = await phone.goto(url).catch(() => null);
  assert.equal(gone, null, 'nothing answers at the stopped address');
});
