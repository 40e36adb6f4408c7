// Signatures, initials, pictures and marks stamped on pages, and a stamp on every page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  work, makePdf, openPage, shot, status, useApp, onScreen, dragOnPage, layoutOf, openWhole, drawn, press, becomes,
} from './harness.mjs';

useApp();

const stampsOn = async (page, index) => (await layoutOf(page, index)).annots.filter((a) => a.keep_shape);

async function drawOnPad(page) {
  const box = await page.locator('.sign-pad').boundingBox();
  const at = (fx, fy) => [box.x + fx * box.width, box.y + fy * box.height];
  await page.mouse.move(...at(0.1, 0.7));
  await page.mouse.down();
  for (const [fx, fy] of [[0.25, 0.2], [0.4, 0.75], [0.6, 0.25], [0.8, 0.7], [0.9, 0.4]]) {
    await page.mouse.move(...at(fx, fy), { steps: 6 });
  }
  await page.mouse.up();
}

test('draw and save a signature, click the page, copy it to every page and take that back with one undo', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, makePdf('sign.pdf', 3));

  // Nothing saved yet: the tool opens the setup first.
  await press(page, '[data-tool="signature"]');
  await page.waitForSelector('.sign-dialog[open] .sign-faces [data-face]', { state: 'attached' });
  await shot(page, '40-sign-setup');
  await drawOnPad(page);
  await page.waitForSelector('.sign-preview:not([hidden])');
  await shot(page, '41-sign-drawn');
  await page.click('.sign-save');
  await page.waitForSelector('.sign-dialog', { state: 'detached' });
  // The tool is taken up once the set-up has answered.
  await becomes(() => page.getAttribute('[data-tool="signature"]', 'aria-pressed'), 'true');

  await page.mouse.click(...await onScreen(page, 0, [300, 500]));
  await status(page, 'Signature added. To move or resize, press Esc, then click it.');
  const [placed] = await stampsOn(page, 0);
  assert.equal(placed.kind, 'signature');
  assert.ok(Math.abs(placed.rect[2] - placed.rect[0] - 160) < 0.05, 'a click places it 160 points wide');
  assert.ok(Math.abs((placed.rect[0] + placed.rect[2]) / 2 - 300) < 0.05, 'centred on the click');
  await drawn(page, 0);
  await shot(page, '42-sign-placed');

  await page.keyboard.press('Escape');
  await page.click('.item-box[data-kind="signature"]');
  await page.click('.item-bar >> text=On every page');
  await status(page, 'Signature added to 2 more pages.');
  for (const index of [1, 2]) assert.equal((await stampsOn(page, index)).length, 1, `a copy on page ${index + 1}`);
  await page.locator('.page-slot[data-page="1"]').scrollIntoViewIfNeeded();
  await drawn(page, 1);
  await shot(page, '43-sign-every-page');

  await page.click('#tool-undo');
  await status(page, 'Undone.');
  for (const index of [1, 2]) assert.equal((await stampsOn(page, index)).length, 0, `no copy left on page ${index + 1}`);
  assert.equal((await stampsOn(page, 0)).length, 1, 'the signature itself stays');
  assert.deepEqual(problems, []);
  await page.close();
});

test('typed initials, a picture from the path box and a tick', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, makePdf('stamps.pdf', 1));
  const picture = path.join(work, 'picture.png');
  execFileSync('mutool', ['draw', '-r', '30', '-o', picture, makePdf('picture.pdf', 1), '1']);

  await press(page, '[data-sign-setup="initials"]');
  await page.waitForSelector('.sign-dialog[open]');
  await page.click('.sign-modes [data-mode="type"]');
  await page.fill('#sign-name', 'A. L.');
  await page.waitForSelector('.sign-faces [data-face]');
  await page.waitForSelector('.sign-preview:not([hidden])');
  // The styles go by their family names, and the Photo tab speaks of initials.
  assert.equal(await page.getAttribute('.sign-faces [data-face="DancingScript-Regular"]', 'title'), 'Dancing Script');
  await page.click('.sign-modes [data-mode="photo"]');
  assert.equal(await page.locator('.sign-pane:visible .dialog-text').textContent(), 'A photo of your initials in dark ink on light paper.');
  await page.click('.sign-modes [data-mode="type"]');
  await shot(page, '44-initials-typed');
  await page.click('.sign-save');
  await page.waitForSelector('.sign-dialog', { state: 'detached' });
  const saved = await page.evaluate(() => Api.call('signature_get', 'initials'));
  assert.equal(saved.signature.type, 'typed');
  assert.equal(saved.signature.name, 'A. L.');

  await press(page, '[data-tool="initials"]');
  await page.mouse.click(...await onScreen(page, 0, [100, 200]));
  await status(page, 'Initials added. To move or resize, press Esc, then click it.');

  // Developer mode has no picker: the path box, then the picture's preview.
  await press(page, '[data-tool="image"]');
  await page.fill('dialog[open] input', picture);
  await page.press('dialog[open] input', 'Enter');
  await page.waitForSelector('dialog[open] .sign-picture');
  await shot(page, '45-picture-preview');
  await page.click('dialog[open] >> text=Place it');
  await dragOnPage(page, [300, 300], [450, 500]);
  await status(page, 'Picture added. Press Esc, then click it to move or resize it.');

  await press(page, '[data-tool="tick"]');
  await page.mouse.click(...await onScreen(page, 0, [500, 100]));
  await status(page, 'Tick added.');
  const stamps = await stampsOn(page, 0);
  assert.deepEqual(stamps.map((a) => a.kind), ['initials', 'picture', 'mark']);
  const [x0, y0, x1, y1] = stamps[2].rect;
  assert.deepEqual([x1 - x0, y1 - y0].map((v) => Math.round(v * 100) / 100), [14, 14], 'a clicked tick is 14 points');
  assert.ok(Math.abs((x0 + x1) / 2 - 500) < 1 && Math.abs((y0 + y1) / 2 - 100) < 1, 'centred on the click');
  await drawn(page, 0);
  await shot(page, '46-stamps-placed');
  assert.deepEqual(problems, []);
  await page.close();
});

test('on a freshly loaded page the set-up of saved initials shows them and offers Remove', async () => {
  const before = await openPage();
  const ink = { type: 'ink', strokes: [[[0.1, 0.5], [0.5, 0.2], [0.9, 0.5]]], colour: '#1a237e' };
  const set = await before.page.evaluate((r) => Api.call('signature_set', r, 'initials'), ink);
  assert.ok(set.preview, JSON.stringify(set));
  await before.page.close();

  const { page, problems } = await openPage();
  await openWhole(page, makePdf('initials.pdf', 1));
  await press(page, '[data-sign-setup="initials"]');
  await page.waitForSelector('.sign-dialog[open] .sign-remove');
  await page.waitForSelector('.sign-dialog[open] .sign-preview:not([hidden])');
  assert.equal(await page.getAttribute('.sign-preview', 'src'), set.preview, 'the saved initials are shown');
  await shot(page, '48-initials-saved-setup');
  await page.click('.sign-remove');
  await status(page, 'Saved initials removed.');
  assert.equal((await page.evaluate(() => Api.call('signature_get', 'initials'))).signature, null);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a typed name in another script is drawn; one no font can draw is refused on Save and the saved signature stays', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, makePdf('typed.pdf', 1));
  await page.evaluate(() => Api.call('signature_set', { type: 'ink', strokes: [[[0.1, 0.5], [0.9, 0.6]]] }));
  await press(page, '[data-tool="signature"]');   // the saved one is known: no setup
  await page.waitForSelector('[data-tool="signature"][aria-pressed="true"]');
  await page.keyboard.press('Escape');
  await press(page, '[data-sign-setup="signature"]');
  await page.waitForSelector('.sign-dialog[open] .sign-remove');
  await page.click('.sign-modes [data-mode="type"]');
  await page.waitForSelector('.sign-faces [data-face="DancingScript-Regular"][aria-pressed="true"]');

  const previewAfter = async (name) => {
    const before = await page.getAttribute('.sign-preview', 'src');
    await page.fill('#sign-name', name);
    await page.waitForFunction((old) => {
      const shown = document.querySelector('.sign-preview');
      return !shown.hidden && shown.src && shown.src !== old && shown.complete && shown.naturalWidth > 0;
    }, before);
    assert.equal(await page.textContent('.sign-dialog .dialog-problem'), '', name);
  };
  for (const name of ['李小龍', 'محمد', 'Mário Ñúñez-Łukasiewicz 李小龍', 'Иван Петров']) await previewAfter(name);
  await shot(page, '47-sign-typed-cyrillic');

  // A code point Unicode leaves unassigned, so no font on any PC has it (a rare script may be installed).
  const refused = 'No font on this PC can write some of these letters: \u0378.';
  await page.fill('#sign-name', 'Иван \u0378');
  await page.waitForFunction((text) => document.querySelector('.sign-dialog .dialog-problem').textContent === text, refused);
  assert.equal(await page.isHidden('.sign-preview'), true, 'no preview of what cannot be drawn');
  // Cleared first, so Save's own answer is what puts the sentence back.
  await page.evaluate(() => { document.querySelector('.sign-dialog .dialog-problem').textContent = ''; });
  await page.click('.sign-save');
  await page.waitForFunction((text) => document.querySelector('.sign-dialog .dialog-problem').textContent === text, refused);
  await shot(page, '48-sign-typed-refused');
  assert.ok(await page.isVisible('.sign-dialog[open]'), 'the dialog stays open');
  assert.equal((await page.evaluate(() => Api.call('signature_get'))).signature.type, 'ink', 'the saved signature is kept');

  await previewAfter('Пётр Иванов');
  await page.click('.sign-save');
  await page.waitForSelector('.sign-dialog', { state: 'detached' });
  await status(page, 'Signature saved.');
  const saved = await page.evaluate(() => Api.call('signature_get'));
  assert.equal(saved.signature.name, 'Пётр Иванов');
  assert.ok(saved.preview, 'its picture is made');
  assert.deepEqual(problems, []);
  await page.close();
});
