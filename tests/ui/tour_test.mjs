// "Take the tour" on the home screen opens the sample tour in a tab, drawn.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shot, drawn, pagePicture, useApp, becomes, eventually } from './harness.mjs';

useApp();

test('the tour opens from the home screen as a tab of A4 pages and draws', async () => {
  const { page, problems } = await openPage();
  await shot(page, 'home');
  await page.click('#home-tour');
  await drawn(page, 0);
  await becomes(() => page.locator('.tab-name').last().textContent(), 'Welcome to Orlenzo.pdf');
  await becomes(() => page.locator('.page-slot').count(), 5);
  await eventually(() => pagePicture(page), (picture) => {
    assert.equal(picture.wide, false);
    assert.ok(picture.inked > 0.02, `page 1 is drawn (${picture.inked})`);
  });

  // Searching as the tour suggests finds its page.
  await page.keyboard.press('Control+f');
  await page.keyboard.type('thumbnails');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /match/.test(document.getElementById('search-summary').textContent));
  await becomes(() => page.textContent('#search-summary'), '2 matches on 1 page.');
  await drawn(page, 1);
  await shot(page, 'tour');
  assert.deepEqual(problems, []);
});
