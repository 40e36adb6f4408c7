// The words of a shown page can be selected and copied as a person sees them, and Ask's
// Explain sends the selection: a letter made by LibreOffice, the fake AI services.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startFake, useFakeOpenAi } from './fake_ai.mjs';
import { becomes, context, drawn, layoutOf, onScreen, openByPath, openPage, shot, useApp, work } from './harness.mjs';
import { officeConvert } from './fixture_cache.mjs';

const KEY = 'sk-browser-words-1';
const LINE = 'Thank you for your letter of 3 March about the water bill.';

const secrets = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-words-secrets-'));
process.env.KAVRIN_SECRETS_DIR = path.join(secrets, 'keys');
let fake;  // {proc, services}

before(async () => { fake = await startFake(['--key', KEY]); });
after(() => {
  fake?.proc.kill('SIGTERM');
  fs.rmSync(secrets, { recursive: true, force: true });
});

useApp();

// A short letter written as plain text and printed to PDF by LibreOffice.
function letterPdf() {
  const dir = fs.mkdtempSync(path.join(work, 'letter-'));
  const text = path.join(dir, 'letter.txt');
  fs.writeFileSync(text, `Dear Ms Lindqvist,\n\n${LINE}\n\nYours sincerely,\nAnna Berg\n`);
  return officeConvert(text, 'pdf', dir);
}

// The words of the line that starts with "Thank", as page_layout gives them.
async function lineWords(page) {
  const words = (await layoutOf(page)).words;
  const start = words.find((w) => w[4] === 'Thank');
  const line = words.filter((w) => w[5] === start[5] && w[6] === start[6]);
  assert.equal(line.map((w) => w[4]).join(' '), LINE);
  return line;
}

// A drag from just inside the first word to just inside the last, through the line's middle,
// across the page or down it.
async function dragAlong(page, line) {
  const [first, last] = [line[0], line[line.length - 1]];
  const down = last[1] > first[3];
  const [x, y] = [(first[0] + first[2]) / 2, (first[1] + first[3]) / 2];
  const from = await onScreen(page, 0, down ? [x, first[1] + 0.5] : [first[0] + 0.5, y]);
  const to = await onScreen(page, 0, down ? [x, last[3] - 0.5] : [last[2] - 0.5, y]);
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: 12 });
  await page.mouse.up();
}

test('a drag across a line of a letter selects that line, Ctrl+C copies it and Explain sends it', async () => {
  const { page, problems } = await openPage();
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const set = await useFakeOpenAi(page, fake, KEY);
  assert.equal(set.error, undefined);
  await openByPath(page, letterPdf());
  await drawn(page, 0);
  await page.waitForSelector('.page-slot[data-page="0"] .word-layer');
  await page.click('#tool-ask');
  // The panel narrows the view; the page is fitted to it again a frame later, before the drag is aimed.
  await becomes(() => page.evaluate(() => {
    const view = document.getElementById('pages').getBoundingClientRect();
    const slot = document.querySelector('.page-slot[data-page="0"]').getBoundingClientRect();
    return slot.left >= view.left && slot.right <= view.right;
  }), true, 'the page fits beside the panel');

  await dragAlong(page, await lineWords(page));
  assert.equal(await page.evaluate(() => String(getSelection())), LINE);
  await shot(page, 'page-words-selected');

  await page.keyboard.press('Control+C');
  // The copy reaches the system's clipboard apart from the key press.
  await becomes(() => page.evaluate(() => navigator.clipboard.readText()), LINE);

  await page.click('#ask-explain');
  await page.waitForSelector('#ask-check:not([hidden])');
  assert.ok((await page.textContent('#ask-preview-prompt')).endsWith(`\n\n${LINE}`));
  await page.click('#ask-send');
  await page.waitForFunction((label) => [...document.querySelectorAll('.ask-turn .ask-label')]
    .some((n) => n.textContent === label), `Explain: \u201c${LINE}\u201d`);

  // Turned right, the line runs down the page, and so does the drag.
  const stamp = await page.getAttribute('.page-slot[data-page="0"] .word-layer', 'data-stamp');
  await page.click('#tool-rotate-right');
  await page.waitForFunction((old) => {
    const layer = document.querySelector('.page-slot[data-page="0"] .word-layer');
    return layer && layer.dataset.stamp !== old;
  }, stamp);
  const turned = await lineWords(page);
  assert.ok(turned[0][1] < turned[1][1], 'the words run downwards');
  await dragAlong(page, turned);
  assert.equal(await page.evaluate(() => String(getSelection())), LINE);
  await shot(page, 'page-words-turned');
  assert.deepEqual(problems, []);
});
