// The bar's menus as the desktop's menus: Escape, the arrows, Home, End, Enter and Tab.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePdf, openPage, openByPath, drawn, useApp } from './harness.mjs';

useApp();

const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.textContent.trim());
const waitFocus = (page, id) => page.waitForFunction((i) => document.activeElement?.id === i, id);
const isOpen = (page, panel) => page.evaluate((p) => !document.getElementById(p).hidden, panel);

test('each menu opens from the keyboard, moves with the arrows and closes on Escape', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('menus.pdf', 3));
  await drawn(page, 0);

  const menus = [['settings-button', 'settings-panel'], ['appearance-button', 'appearance-panel'], ['menu-pages', 'pages-menu'],
    ['menu-sign', 'sign-menu'], ['menu-forms', 'forms-menu'], ['tool-share', 'share-panel'], ['menu-ai', 'ai-menu']];
  for (const [button, panel] of menus) {
    // Enter on the button opens the menu on its first choice.
    await page.focus('#' + button);
    await page.keyboard.press('Enter');
    await page.waitForSelector(`#${panel}:not([hidden])`);
    const choices = await page.evaluate((p) => [...document.getElementById(p).querySelectorAll('button')]
      .filter((b) => !b.disabled && b.getClientRects().length).map((b) => b.id || b.textContent.trim()), panel);
    assert.ok(choices.length >= 2, `${panel} has choices`);
    assert.equal(await focused(page), choices[0], `${button} opens on its first choice`);
    // Down, up past the top to the last, Home, End: the page neither scrolls nor turns.
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), choices[1]);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(page), choices.at(-1), `${panel} goes round`);
    await page.keyboard.press('Home');
    assert.equal(await focused(page), choices[0]);
    await page.keyboard.press('End');
    assert.equal(await focused(page), choices.at(-1));
    assert.equal(await page.inputValue('#page-number'), '1', 'Home and End stay in the menu');
    // Escape closes it and gives the focus back to its button.
    await page.keyboard.press('Escape');
    await page.waitForSelector(`#${panel}`, { state: 'hidden' });
    await waitFocus(page, button);
    assert.equal(await page.getAttribute('#' + button, 'aria-expanded'), 'false');
  }

  // Opened by the mouse, Escape closes it too; the down arrow on its button opens it.
  await page.click('#menu-pages');
  await page.waitForSelector('#pages-menu:not([hidden])');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#pages-menu', { state: 'hidden' });
  await page.focus('#menu-pages');
  await page.keyboard.press('ArrowDown');
  await waitFocus(page, 'tool-duplicate');

  // Tab out of a menu closes it.
  await page.focus('#tool-page-picture');
  await page.keyboard.press('Tab');
  await page.waitForSelector('#pages-menu', { state: 'hidden' });

  // Enter chooses: Duplicate page adds a page and the menu closes.
  await page.focus('#menu-pages');
  await page.keyboard.press('Enter');
  await waitFocus(page, 'tool-duplicate');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('page-count').textContent === '4');
  assert.equal(await isOpen(page, 'pages-menu'), false);

  // Escape with no menu open still leaves what it always did: the search.
  await page.keyboard.press('Control+f');
  await page.waitForFunction(() => document.activeElement?.id === 'search-input');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#search-panel', { state: 'hidden' });
  assert.deepEqual(problems, []);
  await page.close();
});

// A Settings choice that opens a dialog closes the menu as Escape does: when the dialog
// closes, the focus is back on Settings, not lost on a hidden choice.
test('the dialogs opened from Settings give the focus back to it', async () => {
  const { page, problems } = await openPage();
  for (const choice of ['settings-my-details', 'settings-updates', 'settings-ai']) {
    await page.focus('#settings-button');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#settings-panel:not([hidden])');
    await page.focus('#' + choice);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('dialog[open]'));
    assert.equal(await page.getAttribute('#settings-button', 'aria-expanded'), 'false', choice);
    assert.equal(await isOpen(page, 'settings-panel'), false, choice);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('dialog[open]'));
    await waitFocus(page, 'settings-button');
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('plain + and -, Ctrl+1, and the close button names its key', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('zoom-keys.pdf', 2));
  await drawn(page, 0);
  const zoom = (text) => page.waitForFunction((t) => document.getElementById('zoom-level').textContent === t, text);
  await page.keyboard.press('Control+1');
  await zoom('100%');
  await page.click('#pages');
  await page.keyboard.press('+');
  await zoom('125%');
  await page.keyboard.press('-');
  await zoom('100%');
  await page.keyboard.press('-');
  await zoom('80%');
  await page.keyboard.press('Control+1');
  await zoom('100%');
  // In a text field the keys are the field's.
  await page.focus('#page-number');
  await page.keyboard.press('-');
  assert.equal(await page.textContent('#zoom-level'), '100%');
  assert.ok((await page.getAttribute('.tab-current .tab-close', 'title')).includes('Ctrl+W'));

  // Ctrl+Shift+Tab as WebKitGTK reports it (GTK's ISO_Left_Tab): no key name, the Tab key's code.
  const isoLeftTab = () => page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown',
    { key: 'Unidentified', code: 'Tab', ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true })));
  const before = await page.evaluate(() => {
    const tabs = [document.getElementById('home-tab'), ...document.querySelectorAll('#tab-list .tab')];
    return tabs.indexOf(document.querySelector('.tab-current')) - 1;
  });
  await isoLeftTab();
  await page.waitForFunction((i) => [document.getElementById('home-tab'), ...document.querySelectorAll('#tab-list .tab')][i]
    ?.classList.contains('tab-current'), before);
  await page.keyboard.press('Control+Tab');
  await page.waitForFunction(() => document.querySelector('.tab-current .tab-name')?.textContent === 'zoom-keys.pdf');
  assert.deepEqual(problems, []);
  await page.close();
});
