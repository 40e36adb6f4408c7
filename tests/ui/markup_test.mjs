// Marking up, the items on a page, forms, bookmarks and two pages side by side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  work, makePdf, openPage, shot, openByPath, status, drawn, useApp, onScreen, dragOnPage, layoutOf, centre, assertNear, dragSlack, markingPdf, openWhole,
  waitUntil, eventually, press, becomes,
} from './harness.mjs';

useApp();

test('highlight words by dragging across two lines: one box per line, from word to word', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('highlight.pdf'));
  const words = Object.fromEntries((await layoutOf(page)).words.map((w) => [w[4], w]));

  await press(page, '[data-tool="highlight"]');
  await dragOnPage(page, [100, 400], [300, 420]);
  await status(page, 'There are no words there to mark.');
  await dragOnPage(page, centre(words.beta), centre(words.zeta));
  await status(page, 'Highlighted.');
  await page.waitForSelector('.page-slot[data-page="0"][data-rendered="true"]');
  await shot(page, '14-highlighted');
  assert.ok(await page.isVisible('.tab-current .tab-dirty'));
  const [mark] = (await layoutOf(page)).annots;
  assert.equal(mark.kind, 'highlight');

  // Escape puts the tool down: the page's items are clickable again.
  await page.keyboard.press('Escape');
  assert.equal(await page.getAttribute('[data-tool="highlight"]', 'aria-pressed'), 'false');
  await page.waitForSelector(`.item-box[data-kind="highlight"]`, { state: 'visible' });

  await page.keyboard.press('Control+s');
  await status(page, 'Saved as highlight_edited.pdf.');
  const shown = execFileSync('mutool', ['show', path.join(work, 'highlight_edited.pdf'), 'grep']).toString();
  const quads = shown.split('\n').find((l) => l.includes('/Highlight')).match(/\/QuadPoints\[([^\]]*)\]/)[1].trim().split(/\s+/).map(Number);
  assert.equal(quads.length, 16, 'two lines, two boxes');
  // Quads are in PDF space: x as shown, y from the bottom. Line 1 runs from "beta" to its end,
  // line 2 from its start to "zeta".
  const xs = (q) => [Math.min(...quads.slice(q * 8, q * 8 + 8).filter((_, i) => i % 2 === 0)), Math.max(...quads.slice(q * 8, q * 8 + 8).filter((_, i) => i % 2 === 0))];
  assertNear(xs(0), [words.beta[0], words.delta[2]], 'line 1');
  assertNear(xs(1), [words.epsilon[0], words.zeta[2]], 'line 2');
  assert.deepEqual(problems, []);
  await page.close();
});

test('draw a box, move it and pull its corner; each is one undo step', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('box.pdf'));
  await press(page, '[data-tool="rect"]');
  await dragOnPage(page, [100, 300], [250, 400]);
  await status(page, 'Box added.');
  await page.keyboard.press('Escape');
  const rectNow = async () => (await layoutOf(page)).annots[0].rect;
  const drawnAt = await rectNow();
  const slack = await dragSlack(page);
  assertNear(drawnAt, [100, 300, 250, 400], 'the box as drawn (with its line width)', slack);

  await page.waitForSelector('.item-box[data-kind="box"]');
  await dragOnPage(page, centre(drawnAt), [centre(drawnAt)[0] + 60, centre(drawnAt)[1] + 40]);
  await status(page, 'Updated.');
  const movedTo = await rectNow();
  assertNear(movedTo, [drawnAt[0] + 60, drawnAt[1] + 40, drawnAt[2] + 60, drawnAt[3] + 40], 'moved', slack);

  // Still chosen: its corner handles pull it larger.
  await page.waitForSelector('.item-selected .item-handle[data-corner="se"]');
  await dragOnPage(page, [movedTo[2], movedTo[3]], [movedTo[2] + 40, movedTo[3] + 30]);
  await status(page, 'Updated.');
  // The status said "Updated." already after the move: the box itself is waited for.
  const resized = [movedTo[0], movedTo[1], movedTo[2] + 40, movedTo[3] + 30];
  await eventually(rectNow, (rect) => assertNear(rect, resized, 'resized', slack));
  // The app has the new box before the page has its answer, and an Undo clicked in between is ignored.
  await eventually(() => page.evaluate(() => document.querySelector('.item-box[data-kind="box"]')?.item.rect ?? null), (rect) => {
    assert.ok(rect, 'the box is on the page');
    assertNear(rect, resized, 'the page shows it resized', slack);
  });
  await shot(page, '15-box-resized');

  await page.click('#tool-undo');
  await status(page, 'Undone.');
  assertNear(await rectNow(), movedTo, 'one undo: back to before the resize');
  // The status already says "Undone.": wait for the box itself to go back.
  await page.click('#tool-undo');
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1);
  await waitUntil(async () => near(await rectNow(), drawnAt));
  assertNear(await rectNow(), drawnAt, 'and before the move');
  assert.deepEqual(problems, []);
  await page.close();
});

test('add a note with its text, move it, retype it and delete it with the Delete key; add a link', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, markingPdf('note.pdf'));
  await press(page, '[data-tool="note"]');
  const [x, y] = await onScreen(page, 0, [300, 200]);
  await page.mouse.click(x, y);
  await page.fill('dialog[open] textarea', 'Call Ann');
  await page.click('dialog[open] button[type="submit"]');
  await status(page, 'Note added.');
  await press(page, '[data-tool="note"]');   // chosen again: back to viewing
  const note = (await layoutOf(page)).annots[0];
  assert.equal(note.text, 'Call Ann');

  await page.waitForSelector('.item-box[data-kind="note"]');
  await dragOnPage(page, centre(note.rect), [centre(note.rect)[0] + 50, centre(note.rect)[1]]);
  await status(page, 'Moved.');
  const moved = (await layoutOf(page)).annots[0];
  assertNear(moved.rect, [note.rect[0] + 50, note.rect[1], note.rect[2] + 50, note.rect[3]], 'moved', await dragSlack(page));

  await page.click('.item-bar button:text("Edit text")');
  assert.equal(await page.inputValue('dialog[open] textarea'), 'Call Ann');
  await page.fill('dialog[open] textarea', 'Call Bob');
  await page.keyboard.press('Control+Enter');
  await status(page, 'Text updated.');
  assert.equal((await layoutOf(page)).annots[0].text, 'Call Bob');
  await page.waitForSelector('.item-selected[data-kind="note"]');
  await shot(page, '16-note-chosen');

  await page.keyboard.press('Delete');
  await status(page, 'Note deleted.');
  assert.deepEqual((await layoutOf(page)).annots, []);
  // The page's items are read afresh after a change: what shows is the new layer's.
  await page.waitForSelector('.page-slot[data-page="0"] .item-layer', { state: 'attached' });
  assert.equal(await page.locator('.item-box').count(), 0);

  // A link asks for its address the same way.
  await press(page, '[data-tool="link"]');
  await dragOnPage(page, [72, 300], [200, 320]);
  await page.fill('dialog[open] input', 'example.com/help');
  await page.keyboard.press('Enter');
  await status(page, 'Link added.');
  assert.deepEqual((await layoutOf(page)).links.map((l) => l.uri), ['https://example.com/help']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('fill in a form: type in a text box and tick a tick box', async () => {
  const pdf = markingPdf('form.pdf', [
    { page: 0, kind: 'text', name: 'name', rect: [72, 500, 300, 520], value: 'Ada' },
    { page: 0, kind: 'check', name: 'agree', rect: [72, 460, 86, 474], checked: false },
  ]);
  const { page, problems } = await openPage();
  await openByPath(page, pdf);
  await drawn(page, 0);
  await page.click('.field-text');
  assert.equal(await page.inputValue('.field-input'), 'Ada');
  await page.fill('.field-input', 'Grace');
  await page.press('.field-input', 'Enter');
  await status(page, 'Filled in name.');
  await page.click('.field-check');
  await status(page, 'Ticked agree.');
  await page.waitForSelector('.field-check[aria-pressed="true"]');
  await shot(page, '17-form');
  const fields = Object.fromEntries((await layoutOf(page)).fields.map((f) => [f.name, f]));
  assert.equal(fields.name.value, 'Grace');
  assert.equal(fields.agree.checked, true);

  await page.click('.field-check');
  await status(page, 'Unticked agree.');
  assert.equal((await layoutOf(page)).fields.find((f) => f.name === 'agree').checked, false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('bookmarks come back with the document and follow their pages', async () => {
  const pdf = makePdf('marks.pdf', 3);
  const { page, problems } = await openPage();
  const bookmarked = () => page.$$eval('.thumb.thumb-bookmarked', (all) => all.map((t) => Number(t.dataset.page)));
  await openByPath(page, pdf);
  await drawn(page, 0);
  // The place on page 3 is remembered a moment after the move: the file opens there again.
  const remembered = page.waitForResponse((r) => {
    const sent = r.request().postData() || '';
    return r.url().endsWith('/api/tab_call') && sent.includes('"doc_remember"') && sent.includes('"page":2');
  });
  await page.fill('#page-number', '3');
  await page.press('#page-number', 'Enter');
  await page.keyboard.press('Control+d');
  await status(page, 'Page 3 bookmarked.');
  // The thumbnails come once the pages' sizes are in, which may be after the bookmark.
  await becomes(bookmarked, [2]);
  assert.equal(await page.getAttribute('#tool-bookmark', 'aria-pressed'), 'true');
  await remembered;

  // The file opened again shows its bookmarks, on the thumbnails and in the contents panel.
  await page.click('.tab-current .tab-close');
  await openByPath(page, pdf);
  await drawn(page, 2);
  await page.waitForSelector('.thumb[data-page="2"].thumb-bookmarked');
  assert.deepEqual(await bookmarked(), [2]);
  await page.click('#tool-contents');
  assert.deepEqual(await page.$$eval('.bookmark-entry', (all) => all.map((e) => e.textContent)), ['Page 3']);
  await shot(page, '14-bookmarks');

  // Page 1 goes: the bookmark stays with its page, now the second.
  await page.click('.thumb[data-page="0"]');
  await press(page, '#tool-delete');
  await page.waitForFunction(() => document.getElementById('page-count').textContent === '2');
  await page.waitForSelector('.thumb[data-page="1"].thumb-bookmarked');
  assert.deepEqual(await bookmarked(), [1]);
  await page.click('.bookmark-entry .contents-link');
  await becomes(() => page.inputValue('#page-number'), '2');
  await becomes(() => page.getAttribute('#tool-bookmark', 'aria-pressed'), 'true');
  await page.click('#tool-bookmark');
  await page.waitForFunction(() => !document.querySelector('.thumb-bookmarked'));
  assert.equal(await page.isVisible('#bookmarks-section'), false);
  await page.click('.tab-current .tab-close');
  await page.click('dialog[open] button:text("Don\'t save")');
  assert.deepEqual(problems, []);
  await page.close();
});

test('two pages side by side, kept for the next opening', async () => {
  const pdf = makePdf('spread.pdf', 3);
  const { page, problems } = await openPage();
  const rows = () => page.$$eval('.page-slot', (all) => all.map((s) => s.offsetTop));
  await openByPath(page, pdf);
  await drawn(page, 0);
  const remembered = page.waitForResponse((r) => {
    const sent = r.request().postData() || '';
    return r.url().endsWith('/api/tab_call') && sent.includes('"doc_remember"') && sent.includes('"spread":true');
  });
  await page.click('#spread');
  // The width is fitted again once the view has been measured anew.
  await eventually(rows, ([a, b, c]) => {
    assert.equal(a, b, 'pages 1 and 2 share a row');
    assert.ok(c > a, 'page 3 starts the next row');
  });
  await becomes(() => page.evaluate(() => {
    const view = document.getElementById('pages');
    const right = document.querySelector('.page-slot[data-page="1"]').getBoundingClientRect().right;
    return right <= view.getBoundingClientRect().right;
  }), true, 'fit width makes room for both pages');
  await drawn(page, 0);
  await drawn(page, 1);
  await shot(page, '15-spread');
  await remembered;  // the view is remembered a moment after it changes
  await page.click('.tab-current .tab-close');
  await openByPath(page, pdf);
  await drawn(page, 0);
  assert.equal(await page.getAttribute('#spread', 'aria-pressed'), 'true');
  await eventually(rows, ([again, beside]) => assert.equal(again, beside));
  await page.click('#spread');
  await eventually(rows, ([one, two]) => assert.ok(two > one, 'one page under the other again'));
  assert.deepEqual(problems, []);
  await page.close();
});
