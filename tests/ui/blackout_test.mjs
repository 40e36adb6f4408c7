// Black out: swept words and a dragged area leave the saved file for good.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { work, openPage, shot, status, useApp, dragOnPage, layoutOf, centre, markingPdf, openWhole } from './harness.mjs';

useApp();

const REMOVED = 'Removed for good - the hidden text is gone from the file, not just covered.';

test('black out a swept line and a dragged area, save, and another reader finds neither', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('blackout.pdf'));
  const words = Object.fromEntries((await layoutOf(page)).words.map((w) => [w[4], w]));

  await page.click('[data-tool="redact"]');
  await dragOnPage(page, centre(words.epsilon), centre(words.theta));
  await status(page, REMOVED);
  // Starting beside the words, the drag is an area.
  const [x0, , , y1] = words.Untouched;
  await dragOnPage(page, [x0 - 10, words.Untouched[1] - 4], [words.line[2] + 10, y1 + 4]);
  await status(page, REMOVED);
  await page.waitForSelector('.page-slot[data-page="0"][data-rendered="true"]');
  await shot(page, '40-blacked-out');
  const left = (await layoutOf(page)).words.map((w) => w[4]);
  assert.deepEqual(left, ['Alpha', 'beta', 'gamma', 'delta']);

  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+s');
  await status(page, 'Saved as blackout_edited.pdf.');
  const text = execFileSync('pdftotext', [path.join(work, 'blackout_edited.pdf'), '-']).toString();
  assert.match(text, /Alpha beta gamma delta/);
  for (const gone of ['epsilon', 'theta', 'Untouched']) assert.ok(!text.includes(gone), `${gone} in ${text}`);
  assert.deepEqual(problems, []);
  await page.close();
});
