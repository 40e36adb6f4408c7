// "Clean up text" on the home screen: pasted text cleaned at once, the answer copied.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { context, openPage, shot, useApp } from './harness.mjs';

useApp();

test('a pasted link loses its tracking and the answer can be copied', async () => {
  const { page, problems } = await openPage();
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const link = 'https://shop.example/item?id=7&utm_source=news&utm_medium=email&UTM_campaign=x#reviews';
  await page.fill('#textclean-input', `${link}\nRe: meeting`);
  await page.click('#textclean-modes >> text=Remove tracking from links');
  await page.waitForSelector('#textclean-answer:not([hidden])');
  assert.equal(await page.inputValue('#textclean-output'), 'https://shop.example/item?id=7\nRe: meeting');
  await shot(page, 'textclean-link');

  await page.click('#textclean-copy');
  await page.waitForSelector('.toast >> text=Copied.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
    'https://shop.example/item?id=7\nRe: meeting');

  // Another clean-up of the same text answers at once too.
  await page.fill('#textclean-input', 'one two\nthree');
  await page.click('#textclean-modes >> text=Count words');
  await page.waitForFunction(() => document.getElementById('textclean-output').value === '3 words, 13 characters, 2 lines');
  assert.deepEqual(problems, []);
});
