// The Appearance panel: the button opens it, a click elsewhere closes it, and a chosen theme
// and look paint the page at once and come back after a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shot, useApp } from './harness.mjs';

useApp();

const painted = (page) => page.evaluate(() => ({ ...document.documentElement.dataset }));

test('a theme and a look chosen in Appearance paint the page and are kept', async () => {
  const { page, problems } = await openPage();
  const button = page.locator('#appearance-button');
  await button.click();
  await page.waitForSelector('#appearance-panel:not([hidden])');
  assert.equal(await button.getAttribute('aria-expanded'), 'true');

  // The reload's start-up reads what the app keeps, so both choices must have reached it first.
  const kept = Promise.all(['theme_set', 'look_set'].map((call) => page.waitForResponse((r) => r.url().endsWith('/api/' + call))));
  await page.click('[data-pick-theme="dark"]');
  await page.click('[data-pick-look="teal"]');
  const chosen = await painted(page);
  assert.equal(chosen.theme, 'dark');
  assert.equal(chosen.look, 'teal');
  assert.equal(await page.getAttribute('[data-pick-look="teal"]', 'aria-pressed'), 'true');
  await shot(page, 'appearance-dark-teal');

  await page.click('#home-main', { position: { x: 5, y: 5 } });
  await page.waitForSelector('#appearance-panel', { state: 'hidden' });
  assert.equal(await button.getAttribute('aria-expanded'), 'false');

  await kept;
  await page.reload();
  await page.waitForSelector('html[data-ready="true"]');
  await page.waitForFunction(() => document.documentElement.dataset.look === 'teal');
  assert.equal((await painted(page)).theme, 'dark');
  assert.deepEqual(problems, []);
});
