// axe-core on every screen of the page: no critical or serious problem.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { makePdf, openPage, openByPath, drawn, press, useApp } from './harness.mjs';

useApp();
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// The critical and serious findings on the screen as it is, one line each.
async function problemsOf(page) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    // A spoken name must start with the words shown, an experimental rule that axe leaves off.
    const result = await window.axe.run(document, { resultTypes: ['violations'], rules: { 'label-content-name-mismatch': { enabled: true } } });
    return result.violations.filter((v) => ['critical', 'serious'].includes(v.impact))
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  return found;
}

async function dialogShown(page, open, selector) {
  await open();
  await page.waitForSelector(selector);
  const found = await problemsOf(page);
  await page.keyboard.press('Escape');
  await page.waitForSelector(selector, { state: 'detached' }).catch(() => page.waitForSelector(selector, { state: 'hidden' }));
  return found;
}

test('every screen passes axe-core without a critical or serious problem', async () => {
  const { page, problems } = await openPage();
  const screens = {};
  // Each screen is looked at once what it loads has come: the home screen's task cards.
  await page.waitForSelector('#task-cards [data-task]');
  screens.home = await problemsOf(page);

  await page.click('#settings-button');
  screens.settings = await problemsOf(page);
  await page.click('#settings-ai');
  await page.waitForSelector('#ai-settings[open]');
  screens['AI assistant'] = await problemsOf(page);
  await page.click('#ai-close');
  await page.click('#settings-button');
  await page.click('#settings-my-details');
  await page.waitForSelector('#my-details[open]');
  screens['My details'] = await problemsOf(page);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#my-details[open]', { state: 'detached' }).catch(() => {});
  await page.click('#appearance-button');
  screens.appearance = await problemsOf(page);
  await page.click('#appearance-button');

  // The scan screen says so when it has drawn its first status.
  await page.evaluate(() => document.addEventListener('scan-status', () => { window.scanStatusShown = true; }, { once: true }));
  await page.click('#home-scan');
  await page.waitForSelector('#scan-screen:not([hidden])');
  await page.waitForFunction(() => window.scanStatusShown === true);
  screens.scan = await problemsOf(page);
  await page.click('#scan-back');
  await page.click('#task-cards [data-task="combine"]');
  await page.waitForSelector('#task-screen:not([hidden])');
  screens.task = await problemsOf(page);
  await page.click('#task-back');

  await openByPath(page, makePdf('axe.pdf', 3));
  await drawn(page, 0);
  await page.waitForSelector('.page-slot[data-page="0"] .word-layer', { state: 'attached' });
  await page.waitForSelector('.page-slot[data-page="0"] .item-layer', { state: 'attached' });
  screens.document = await problemsOf(page);
  await page.click('#tool-markup');
  await page.waitForSelector('#markbar:not([hidden])');
  screens['mark-up bar'] = await problemsOf(page);
  for (const menu of ['#menu-pages', '#menu-sign', '#menu-forms', '#tool-share', '#menu-ai']) {
    await page.click(menu);
    screens[menu] = await problemsOf(page);
    await page.click(menu);
  }
  // What a panel reads from the document shows when it has come.
  const loaded = {
    contents: () => page.waitForSelector('#contents-empty:not([hidden]), #contents-list .contents-entry', { state: 'attached' }),
    comments: () => page.waitForSelector('#comments-empty:not([hidden]), #comments-list .comment-entry', { state: 'attached' }),
    notes: () => page.waitForSelector('#notes-panel[data-ready="true"]', { state: 'attached' }),
    translate: () => page.waitForFunction(() => document.getElementById('translate-facts').textContent !== ''),
  };
  for (const panel of ['search', 'contents', 'comments', 'notes', 'ask', 'translate']) {
    await page.click(`#tool-${panel}`);
    await page.waitForSelector(`#${panel}-panel:not([hidden])`);
    await loaded[panel]?.();
    screens[panel] = await problemsOf(page);
  }
  screens.keys = await dialogShown(page, () => page.keyboard.press('F1'), 'dialog[open] .keys-table');
  screens.print = await dialogShown(page, () => press(page, '#share-print'), 'dialog[open] .print-pages-choice');
  screens.details = await dialogShown(page, () => page.click('#tool-details'), 'dialog[open]');
  await page.click('#tool-focus');
  await page.waitForSelector('body.focus-mode');
  screens['focus mode'] = await problemsOf(page);
  await page.keyboard.press('Escape');
  await page.waitForSelector('body:not(.focus-mode)');

  // Home again, now with the document among the recent files.
  await page.click('#home-tab');
  await page.waitForSelector('.recent-item .recent-folder');
  screens['home with recent files'] = await problemsOf(page);

  const failing = Object.fromEntries(Object.entries(screens).filter(([, found]) => found.length));
  assert.deepEqual(failing, {});
  assert.deepEqual(problems, []);
  await page.close();
});
