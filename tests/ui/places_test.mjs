// Where to sign: a page asking for a signature offers one place, and choosing it puts the
// signature there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, openPage, shot, status, useApp, layoutOf, openWhole, drawn, press, becomes } from './harness.mjs';

useApp();

function signaturePagePdf() {
  const file = path.join(work, 'contract.txt');
  fs.writeFileSync(file, [
    '%%MediaBox 0 0 595 842',
    '%%Font F1 Helvetica',
    'BT /F1 12 Tf 72 700 Td (I agree to the terms above.) Tj ET',
    'BT /F1 12 Tf 72 600 Td (Signature: ____________) Tj ET',
    '',
  ].join('\n'));
  const pdf = path.join(work, 'contract.pdf');
  execFileSync('mutool', ['create', '-o', pdf, file]);
  return pdf;
}

async function drawOnPad(page) {
  const box = await page.locator('.sign-pad').boundingBox();
  const at = (fx, fy) => [box.x + fx * box.width, box.y + fy * box.height];
  await page.mouse.move(...at(0.1, 0.7));
  await page.mouse.down();
  for (const [fx, fy] of [[0.3, 0.2], [0.5, 0.75], [0.7, 0.25], [0.9, 0.6]]) await page.mouse.move(...at(fx, fy), { steps: 6 });
  await page.mouse.up();
}

test('a "Signature: ____________" page offers one place, and a click puts a signature there', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, signaturePagePdf());
  await drawn(page, 0);

  await press(page, '[data-where-to-sign]');
  await page.waitForSelector('.places-panel');
  assert.equal(await page.locator('.place-box').count(), 1);
  assert.equal(await page.locator('.place-item').count(), 1);
  assert.equal(await page.textContent('.places-panel h3'), 'Page 1');
  assert.equal(await page.textContent('.place-item'), 'Signature');
  await shot(page, '60-where-to-sign');
  const [place] = (await page.evaluate(() => Api.doc(null, 'sign_places'))).places;

  // Nothing saved yet: choosing the place sets the signature up first.
  await page.click('.place-box');
  await page.waitForSelector('.sign-dialog[open] .sign-pad');
  await drawOnPad(page);
  await page.waitForSelector('.sign-preview:not([hidden])');
  await page.click('.sign-save');
  await status(page, 'Signature added. To move or resize, press Esc, then click it.');

  const stamps = (await layoutOf(page, 0)).annots.filter((a) => a.kind === 'signature');
  assert.equal(stamps.length, 1);
  const [x0, y0, x1, y1] = stamps[0].rect;
  const [px0, py0, px1, py1] = place.rect;
  assert.ok(x0 >= px0 - 0.05 && y0 >= py0 - 0.05 && x1 <= px1 + 0.05 && y1 <= py1 + 0.05, 'inside the place');
  assert.ok(Math.abs(x1 - x0 - (px1 - px0)) < 0.1 || Math.abs(y1 - y0 - (py1 - py0)) < 0.1, 'fitted to the place');
  // The place goes once the stamp's answer is back: the box there before is waited out.
  await becomes(() => page.locator('.place-box').count(), 0, 'the used place is gone');
  await shot(page, '61-signed-on-place');
  assert.deepEqual(problems, []);
});
