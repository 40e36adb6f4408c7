// The task screen: tasks from the home screen, items by typed path, the form, a polled
// run and its results; the rename preview.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { drawn, makePdf, openPage, shot, useApp, work } from './harness.mjs';

useApp();

async function addPath(page, file) {
  const count = await page.locator('#task-items li').count();
  await page.fill('#task-path', file);
  await page.press('#task-path', 'Enter');
  await page.waitForFunction((n) => document.querySelectorAll('#task-items li').length > n
    || document.getElementById('task-rejected'), count);
}

test('two PDFs are combined through the form, in the chosen order, and the result opens', async () => {
  const { page, problems } = await openPage();
  const first = makePdf('Minutes.pdf', 1);
  const second = makePdf('Appendix.pdf', 2);
  await page.click('#task-cards [data-task="combine"]');
  await page.waitForSelector('#task-screen:not([hidden])');
  assert.equal(await page.isDisabled('#task-go'), true, 'nothing to combine yet');
  await addPath(page, first);
  assert.equal(await page.textContent('#task-go'), 'Combine 1 PDF');
  await addPath(page, second);
  assert.equal(await page.inputValue('#task-opt-name'), 'Minutes combined');
  // A file that isn't a PDF is named, and the rest stays.
  const notes = path.join(work, 'notes.txt');
  fs.writeFileSync(notes, 'x');
  await addPath(page, notes);
  assert.equal(await page.textContent('#task-rejected'), 'notes.txt was left out - this works with PDFs.');
  // The second goes first; the advanced settings stay folded.
  await page.click('[aria-label="Move Appendix.pdf up"]');
  await page.waitForFunction(() => document.querySelector('#task-items li .task-item-name').textContent === 'Appendix.pdf');
  assert.equal(await page.isVisible('#task-opt-save_to'), false);
  await page.fill('#task-opt-name', 'Board pack');
  assert.equal(await page.textContent('#task-go'), 'Combine 2 PDFs');
  await page.click('#task-go');
  await page.waitForSelector('#task-done');
  assert.equal(await page.textContent('.task-output-name'), 'Board pack.pdf');
  assert.ok(fs.existsSync(path.join(work, 'Board pack.pdf')));
  await shot(page, 'tasks-combined');
  await page.click('[aria-label="Open Board pack.pdf"]');
  await drawn(page, 0);
  assert.equal(await page.locator('.page-slot').count(), 3);
  assert.deepEqual(problems, []);
});

test('a cut-off PDF is named and left out, a run whose files all fail says how many, and one that did some names the rest beside Done', async () => {
  const { page, problems } = await openPage();
  const dir = fs.mkdtempSync(path.join(work, 'damaged-'));
  // MuPDF opens this file but finds no pages in it.
  const cut = path.join(dir, 'cut.pdf');
  fs.writeFileSync(cut, '%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n');
  await page.click('#home-tab');
  await page.click('#task-cards [data-task="smaller"]');
  await page.waitForSelector('#task-screen:not([hidden])');
  await addPath(page, cut);
  assert.equal(await page.textContent('#task-rejected'), 'cut.pdf was left out - this works with PDFs or pictures.');
  assert.equal(await page.locator('#task-items li').count(), 0);
  await page.click('#task-back');

  for (const name of ['first.mp3', 'second.mp3']) fs.writeFileSync(path.join(dir, name), 'not audio');
  await page.click('#home-tab');
  await page.click('#more-tools summary');
  await page.click('#more-tools-list [data-task="media_convert"]');
  await page.waitForSelector('#task-screen:not([hidden])');
  for (const name of ['first.mp3', 'second.mp3']) await addPath(page, path.join(dir, name));
  await page.click('#task-go');
  await page.waitForSelector('#task-error');
  assert.equal(await page.textContent('#task-error'),
    "It didn't work for 2 files. The file may be damaged or protected - see Details.");
  assert.match(await page.textContent('.task-log'), /^FAILED second\.mp3: /m);
  assert.deepEqual(fs.readdirSync(dir).sort(), ['cut.pdf', 'first.mp3', 'second.mp3']);

  // With one file done, the one left undone is said beside "Done.", not only in the details.
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', '-y',
    path.join(dir, 'tone.wav')]);
  await page.click('#task-back');
  await page.click('#home-tab');
  await page.click('#more-tools-list [data-task="media_convert"]');
  await page.waitForSelector('#task-screen:not([hidden])');
  for (const name of ['tone.wav', 'second.mp3']) await addPath(page, path.join(dir, name));
  await page.selectOption('#task-opt-format', 'WAV audio only');
  await page.click('#task-go');
  await page.waitForSelector('#task-done');
  assert.equal(await page.textContent('.task-output-name'), 'tone_converted.wav');
  assert.match(await page.textContent('#task-notes'), /^second\.mp3: \S/);
  assert.deepEqual(problems, []);
});

test('a QR code is made from the text alone', async () => {
  const { page, problems } = await openPage();
  await page.click('#home-tab');
  await page.click('#more-tools summary');
  await page.click('#more-tools-list [data-task="qr"]');
  await page.waitForSelector('#task-screen:not([hidden])');
  assert.equal(await page.locator('#task-items').count(), 0);
  await page.click('#task-go');
  await page.waitForSelector('#task-error');
  // An earlier failure on this screen (a file that couldn't be added, say) stands in the status bar.
  await page.evaluate(() => Status.error('That file can\'t be found - it may have been moved or deleted.'));
  await page.fill('#task-opt-text', 'https://example.org/menu');
  await page.click('#task-go');
  await page.waitForSelector('#task-done');
  // The earlier refusal doesn't stay in the status bar beside the result.
  assert.equal(await page.textContent('#status-text'), '');
  assert.match(await page.textContent('.task-output-name'), /\.png$/);
  await page.click('#task-back');
  await page.waitForSelector('#home-main:not([hidden])');
  assert.deepEqual(problems, []);
});

test('the rename preview marks a clash and the renaming keeps that file', async () => {
  const { page, problems } = await openPage();
  await page.click('#home-tab');
  const dir = fs.mkdtempSync(path.join(work, 'rename-'));
  for (const name of ['Notes.txt', 'NOTES.txt', 'b.txt']) fs.writeFileSync(path.join(dir, name), name);
  await page.click('#more-tools summary');
  await page.click('#more-tools-list [data-task="rename"]');
  for (const name of ['Notes.txt', 'NOTES.txt', 'b.txt']) await addPath(page, path.join(dir, name));
  await page.selectOption('#task-opt-mode', 'Make lowercase');
  await page.waitForSelector('.rename-clash');
  assert.equal(await page.locator('.rename-clash td').first().textContent(), 'NOTES.txt');
  assert.equal(await page.textContent('.rename-count'), '1 file will be renamed.');
  assert.equal(await page.isVisible('#task-opt-text'), false);  // lowercase takes no text
  await shot(page, 'tasks-rename-preview');
  await page.click('#task-go');
  await page.waitForSelector('#task-done');
  assert.deepEqual(fs.readdirSync(dir).sort(), ['NOTES.txt', 'b.txt', 'notes.txt']);
  assert.deepEqual(problems, []);
});
