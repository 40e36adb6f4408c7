// The keys people expect of a desktop PDF reader, and the list of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePdf, openPage, shot, openByPath, drawn, useApp } from './harness.mjs';

useApp();

const zoom = (page, text) => page.waitForFunction((t) => document.getElementById('zoom-level').textContent === t, text);
const onTab = (page, name) => page.waitForFunction((n) => document.querySelector('.tab-current .tab-name')?.textContent === n
  || (n === null && document.getElementById('home-tab').classList.contains('tab-current')), name);

test('Ctrl+0, Ctrl+G, the tab keys, Ctrl+P and the list of keys', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('keys-a.pdf', 12));
  await drawn(page, 0);
  await openByPath(page, makePdf('keys-b.pdf', 2));
  await onTab(page, 'keys-b.pdf');

  // Actual size, the page's width when at the actual size, and from any zoom the actual size.
  await page.keyboard.press('Control+0');
  await zoom(page, '100%');
  await page.waitForSelector('#fit-width[aria-pressed="false"]', { state: 'attached' });
  await page.keyboard.press('Control+0');
  await page.waitForSelector('#fit-width[aria-pressed="true"]', { state: 'attached' });
  await page.click('#zoom-in');
  await page.waitForSelector('#fit-width[aria-pressed="false"]', { state: 'attached' });
  await page.keyboard.press('Control+0');
  await zoom(page, '100%');

  // Next and previous tab, Home counted, round at the ends.
  for (const [key, name] of [['Control+Tab', null], ['Control+Tab', 'keys-a.pdf'], ['Control+PageDown', 'keys-b.pdf'],
    ['Control+PageUp', 'keys-a.pdf'], ['Control+Shift+Tab', null], ['Control+Shift+Tab', 'keys-b.pdf']]) {
    await page.keyboard.press(key);
    await onTab(page, name);
  }
  await page.keyboard.press('Control+PageUp');
  await onTab(page, 'keys-a.pdf');

  // Ctrl+G chooses the page number, ready to type over.
  await page.keyboard.press('Control+g');
  await page.waitForFunction(() => document.activeElement.id === 'page-number');
  await page.keyboard.type('9');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('page-number').value === '9');
  await drawn(page, 8);

  // Ctrl+P asks for the pages to print.
  await page.keyboard.press('Control+p');
  await page.waitForSelector('dialog[open] .print-pages-choice');
  await page.keyboard.press('Escape');
  await page.waitForSelector('dialog[open]', { state: 'detached' });

  // F1 and "?" show the keys; each button with a key names it in its tooltip.
  await page.keyboard.press('F1');
  await page.waitForSelector('dialog[open] .keys-table');
  assert.ok((await page.textContent('dialog[open] .keys-table')).includes('Ctrl+PageDown'));
  await shot(page, 'keys-list');
  await page.keyboard.press('Escape');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  await page.click('#pages');
  await page.keyboard.press('Shift+?');
  await page.waitForSelector('dialog[open] .keys-table');
  await page.keyboard.press('Escape');
  for (const [id, key] of [['tool-open', 'Ctrl+O'], ['tool-save', 'Ctrl+S'], ['tool-save-as', 'Ctrl+Shift+S'], ['tool-undo', 'Ctrl+Z'],
    ['tool-redo', 'Ctrl+Y'], ['tool-search', 'Ctrl+F'], ['tool-bookmark', 'Ctrl+D'], ['tool-focus', 'F11'], ['zoom-in', 'Ctrl++'],
    ['zoom-out', 'Ctrl+-'], ['fit-width', 'Ctrl+0'], ['share-print', 'Ctrl+P'], ['page-form', 'Ctrl+G'], ['tool-keys', 'F1']]) {
    assert.ok((await page.getAttribute('#' + id, 'title')).includes(`(${key})`), `${id} names ${key}`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});
