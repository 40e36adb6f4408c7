// Printing asks for the pages, prepares several at once, and can be stopped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePdf, openPage, shot, openByPath, drawn, press, status, waitUntil, useApp } from './harness.mjs';

useApp();

const printPages = async (page, range) => {
  await press(page, '#share-print');
  await page.waitForSelector('dialog[open] .print-pages-choice');
  if (range) await page.fill('#print-range', range);
  await page.getByRole('button', { name: 'Print', exact: true }).click();
};

test('a range of pages is printed; Stop ends the preparing; other Share items say why they wait', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('print.pdf', 6));
  await drawn(page, 0);
  await page.evaluate(() => {
    // The busy line has gone by the time the print dialog holds the page still.
    window.print = () => {
      window.printed = [...document.querySelectorAll('#print-pages .print-sheet > img')].map((img) => img.naturalWidth);
      window.busyShown = !document.getElementById('status-progress').hidden;
    };
  });

  await printPages(page, '2-4, 6');
  await page.waitForFunction(() => Array.isArray(window.printed));
  const printed = await page.evaluate(() => window.printed);
  assert.equal(printed.length, 4);
  assert.ok(printed.every((w) => w > 1000), `pages at 200 dpi: ${printed}`);
  assert.equal(await page.evaluate(() => window.busyShown), false);

  // Pages that the document hasn't: said, nothing printed.
  await page.evaluate(() => { delete window.printed; });
  await printPages(page, '40-50');
  await status(page, 'Type the pages to print as in 1-3, 6 (this document has 6).');

  // The pictures are held back, so the preparing is under way when Stop is pressed.
  const held = [];
  let asked = 0;
  await page.route('**/api/tab_call', (route) => {
    if (!route.request().postData().includes('"print_page"')) return route.continue();
    asked++;
    held.push(route);
  });
  await printPages(page, '');   // all pages: the range box left empty, the choice "All"
  await waitUntil(() => held.length === 4);
  assert.equal(held.length, 4, 'four pages are asked for at once');
  await page.waitForSelector('#status-stop:not([hidden])');
  assert.equal(await page.textContent('#status-progress-text'), 'Getting page 1 of 6 ready to print…');
  await shot(page, 'print-preparing');
  await press(page, '#share-final');
  await status(page, 'Printing is being prepared - wait for it or press Stop.');
  await page.click('#status-stop');
  for (const route of held) await route.continue();
  await status(page, 'Printing stopped.');
  assert.equal(asked, 4, 'no page is asked for after Stop');
  assert.equal(await page.evaluate(() => window.printed), undefined);
  assert.deepEqual(problems, []);
  await page.close();
});
