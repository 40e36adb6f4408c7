// Scan a page on a computer without a scanner: once SANE answers, the screen says there is none
// and the button can be pressed again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPage, useApp } from './harness.mjs';

// A SANE configuration naming no backend (never the system's, whose network backends probe the
// network), set before useApp starts the program.
const sane = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-sane-none-'));
fs.writeFileSync(path.join(sane, 'dll.conf'), '');
process.env.SANE_CONFIG_DIR = sane;

useApp();

const NO_SCANNER = "No scanner was found. Check it's switched on and connected - or use your phone's camera instead.";

test('with no scanner, Scan a page says so instead of scanning on', async () => {
  const { page, problems } = await openPage();
  await page.click('#home-scan');
  await page.waitForSelector('#scan-screen:not([hidden])');
  await page.click('#scan-device-button');
  await page.waitForFunction((s) => document.getElementById('scan-device-state').textContent === s, NO_SCANNER);
  assert.equal(await page.isDisabled('#scan-device-button'), false);
  assert.equal(await page.textContent('#scan-empty'), 'No pages yet.');
  await page.click('#scan-back');
  assert.deepEqual(problems, []);
  await page.close();
  fs.rmSync(sane, { recursive: true, force: true });
});
