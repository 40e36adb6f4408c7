// A sentence about a mode (a tool taken up, Edit text, focus mode) goes when the mode ends, and
// a newer sentence is left alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePdf, openPage, openByPath, drawn, useApp, becomes, eventually } from './harness.mjs';

useApp();

const line = (page) => page.textContent('#status-text');
const toasts = (page) => page.$$eval('#toasts .toast', (boxes) => boxes.map((b) => b.textContent));

test('mode sentences leave the status line with their mode', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('modes.pdf', 2));
  await drawn(page, 0);

  // [what starts the mode, what ends it, the sentence]
  const cases = [
    [() => page.click('#tool-edit-text'), () => page.click('#tool-edit-text'), 'Click a word to fix it or retype its paragraph.'],
    [async () => { await page.click('#tool-markup'); await page.click('[data-tool="highlight"]'); },
      () => page.keyboard.press('Escape'), 'Drag across the words to mark.'],
    [() => page.click('[data-tool="highlight"]'), () => page.click('[data-tool="highlight"]'), 'Drag across the words to mark.'],
  ];
  for (const [start, end, sentence] of cases) {
    await start();
    await becomes(() => line(page), sentence);
    await end();
    await becomes(() => line(page), '', `"${sentence}" goes with its mode`);
  }

  // A newer sentence stays when the mode ends.
  await page.click('#tool-edit-text');
  await becomes(() => line(page), 'Click a word to fix it or retype its paragraph.');
  await page.keyboard.press('Control+d');
  const newer = await eventually(() => line(page), (text) => assert.ok(text && !text.startsWith('Click a word')));
  await page.click('#tool-edit-text');
  await page.waitForSelector('#tool-edit-text[aria-pressed="false"]');
  assert.equal(await line(page), newer);

  // Focus mode's toast goes when focus mode is left.
  await page.click('#pages');
  await page.keyboard.press('F11');
  await becomes(() => toasts(page), ['Press Escape to leave focus mode.']);
  await page.keyboard.press('Escape');
  await becomes(() => toasts(page), []);
  await becomes(() => problems, []);
  await page.close();
});
