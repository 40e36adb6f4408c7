// Web links from the home screen, against a website on 127.0.0.1: an address on this computer
// is asked about first; a PDF link then opens in a tab and draws; a webpage link becomes a PDF
// tab through the webpage printer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { work, makePdf, openPage, shot, status, drawn, pagePicture, useApp, waitUntil, eventually, LIMIT_MS } from './harness.mjs';

// The webpage printer needs a display: a private one when the test has none.
let xvfb = null;
if (!process.env.DISPLAY && fs.existsSync('/usr/bin/Xvfb')) {
  const display = ':' + (200 + (process.pid % 300));
  xvfb = spawn('/usr/bin/Xvfb', [display, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  await waitUntil(() => fs.existsSync(`/tmp/.X11-unix/X${display.slice(1)}`));
  process.env.DISPLAY = display;
}

useApp();

let site;
let base;
before(async () => {
  const pdf = fs.readFileSync(makePdf('served.pdf', 2));
  site = http.createServer((req, res) => {
    if (req.url === '/files/report.pdf') {
      res.writeHead(200, { 'Content-Type': 'application/pdf', 'Content-Length': pdf.length });
      return res.end(pdf);
    }
    if (req.url === '/article') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      return res.end('<!doctype html><title>Quarterly notes</title><h1>Quarterly notes</h1>' +
        '<p style="font-size:24px">Sales rose in every region this quarter.</p>');
    }
    res.writeHead(404).end();
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${site.address().port}`;
  // The program's home (made by the harness) gets a Downloads folder.
  const home = fs.readdirSync(work).find((name) => name.startsWith('home-'));
  fs.mkdirSync(path.join(work, home, 'Downloads'), { recursive: true });
});

after(() => {
  site?.close();
  xvfb?.kill();
});

async function pasteLink(page, link) {
  await page.click('#home-tab');
  await page.fill('#weblink-input', link);
  await page.press('#weblink-input', 'Enter');
}

// The question about an address on this network, answered.
async function answerPrivate(page, agree) {
  const dialog = await page.waitForSelector('dialog.dialog');
  assert.match(await dialog.textContent(), /127\.0\.0\.1 is on this computer or its own network/);
  await page.click(`dialog.dialog button:text-is("${agree ? 'Open it' : 'Not now'}")`);
  await page.waitForSelector('dialog.dialog', { state: 'detached' });
}

test('a PDF link on this network asks first, then opens and draws', async () => {
  const { page, problems } = await openPage();
  await pasteLink(page, `${base}/files/report.pdf`);
  await answerPrivate(page, false);
  assert.equal(await page.$$eval('.tab:not(.tab-home)', (tabs) => tabs.length), 0, 'declined: nothing opened');

  await page.press('#weblink-input', 'Enter');
  await answerPrivate(page, true);
  await drawn(page, 0);
  await status(page, 'Downloaded to Downloads as report.pdf.');
  await eventually(() => pagePicture(page), (picture) => assert.ok(picture.inked > 0.01, 'the downloaded page is drawn'));
  await shot(page, 'weblink-01-pdf-opened');
  assert.deepEqual(problems, []);
});

test('a link that is not a web address says so', async () => {
  const { page } = await openPage();
  await pasteLink(page, 'ftp://files.example.com/a.pdf');
  await status(page, 'Only web addresses (starting https://) can be opened this way.');
});

test('a webpage link offers a PDF of the page, which opens in a tab', async () => {
  const { page, problems } = await openPage();
  await pasteLink(page, `${base}/article`);
  await answerPrivate(page, true);
  await page.waitForSelector('#weblink-page:not([hidden])');
  assert.equal(await page.textContent('#weblink-page-text'), 'That link is a webpage: Quarterly notes.');
  await shot(page, 'weblink-02-webpage-offered');
  await page.click('#weblink-make');
  const outcome = await page.waitForFunction(() => {
    const text = document.getElementById('status-text').textContent;
    const drawnPage = document.querySelector('.page-slot[data-page="0"][data-rendered="true"]');
    return drawnPage ? 'drawn' : /webpage/i.test(text) && !/^(Making a PDF of the page|Made a PDF of the webpage)/.test(text) ? text : null;
  }, null, { timeout: LIMIT_MS }).then((h) => h.jsonValue());
  assert.equal(outcome, 'drawn', outcome);
  await status(page, 'Made a PDF of the webpage and saved it in Downloads as Quarterly notes.pdf.');
  await eventually(() => pagePicture(page), (picture) => assert.ok(picture.inked > 0.005, 'the printed page is drawn'));
  await shot(page, 'weblink-03-webpage-pdf');
  assert.deepEqual(problems, []);
});
