// The Ask panel in the browser against the fake AI services: what is sent shows and consent is
// asked, the answer grows piece by piece, and the conversation is back after reopening.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startFake, useFakeOpenAi } from './fake_ai.mjs';
import { answersTaken, becomes, drawn, eventually, keepAnswers, makePdf, openByPath, openPage, shot, useApp, waitUntil, work } from './harness.mjs';

const KEY = 'sk-browser-ask-1';

const secrets = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-ask-secrets-'));
process.env.KAVRIN_SECRETS_DIR = path.join(secrets, 'keys');
// The program hands calendar files to xdg-open: a fake one on PATH keeps a copy.
const OPENED = path.join(secrets, 'opened.ics');
fs.mkdirSync(path.join(secrets, 'bin'));
fs.writeFileSync(path.join(secrets, 'bin', 'xdg-open'), `#!/bin/sh\ncp "$1" '${OPENED}.part' && mv '${OPENED}.part' '${OPENED}'\n`, { mode: 0o755 });
process.env.PATH = path.join(secrets, 'bin') + ':' + process.env.PATH;
const CARD = JSON.stringify({ from: { text: 'City <b>Water</b>', page: 1 }, deadline: { date: '2027-03-01', text: '', page: 1 },
  amount: { text: 'EUR 12.50', page: 2 }, asks: [{ text: 'Pay the bill', page: 1 }] });

let fake;  // {proc, services}

before(async () => { fake = await startFake(['--key', KEY, '--held-answer', '1', '--card-answer', CARD]); });
after(() => {
  fake?.proc.kill('SIGTERM');
  fs.rmSync(secrets, { recursive: true, force: true });
});

useApp();

const text = (page, selector) => page.textContent(selector);

test('ask about a 3-page PDF: consent, the answer as it streams, and the conversation after reopening', async () => {
  const { page, problems } = await openPage();
  const set = await useFakeOpenAi(page, fake, KEY);
  assert.equal(set.error, undefined);
  const pdf = makePdf('letter.pdf', 3);
  await openByPath(page, pdf);
  await drawn(page, 0);

  await page.click('#tool-ask');
  await page.click('[data-ask-mode="summary"]');
  await page.waitForSelector('#ask-check:not([hidden])');
  const words = await text(page, '#ask-check-words');
  assert.match(words, /^Your question and pages 1-3 of 3 \(\d+ characters\) go to OpenAI \(model-a\)\./);
  assert.match(words, /Send to agree and ask\.$/);
  const shown = await text(page, '#ask-preview-text');
  assert.ok(shown.startsWith('<document name="letter.pdf" pages="3">'), shown);
  assert.ok(shown.includes('<page number="3">\nPage 3\n</page>'), shown);
  await shot(page, 'ask-check');

  await page.click('#ask-send');
  // The first piece shows while the fake still holds the rest.
  await page.waitForFunction(() => document.getElementById('ask-answer').textContent === 'First piece. ');
  assert.equal(await page.isVisible('#ask-stop'), true);
  fake.proc.kill('SIGUSR1');  // now the rest
  await page.waitForFunction(() => [...document.querySelectorAll('.ask-turn-answer')]
    .some((n) => n.textContent === 'First piece. The rest of the answer.'));
  assert.equal(await text(page, '.ask-turn .ask-label'), 'Summarise this document');
  await shot(page, 'ask-answer');

  // Closed and opened again: the conversation is back from the document's memory.
  await page.click('.tab-close');
  await page.waitForSelector('#docview', { state: 'hidden' });
  await openByPath(page, pdf);
  await drawn(page, 0);
  if (await page.isHidden('#ask-panel')) await page.click('#tool-ask');
  await page.waitForFunction(() => [...document.querySelectorAll('.ask-turn-answer')]
    .some((n) => n.textContent === 'First piece. The rest of the answer.'));

  // The letter card: each value with its page, what wasn't found said so, and Add to calendar.
  await page.click('[data-ask-mode="card"]');
  await page.waitForSelector('#ask-check:not([hidden])');
  await page.click('#ask-send');
  await page.waitForSelector('#ask-conversation .letter-card');
  const card = await page.$$eval('#ask-conversation .letter-card .card-row', (rows) => rows.map((r) => r.textContent));
  assert.deepEqual(card, ['FromCity <b>Water</b>page 1', 'Deadline1 March 2027page 1not found - check it',
    'AmountEUR 12.50page 2not found - check it', 'To doPay the billpage 1']);
  assert.equal(await page.$$eval('.letter-card b', (bs) => bs.length), 0, 'values are text, never HTML');
  await shot(page, 'ask-card');
  await page.click('#ask-conversation .letter-card .card-page >> nth=2');
  await page.waitForFunction(() => document.getElementById('page-number').value === '2');
  await page.click('#ask-conversation .card-calendar');
  await page.waitForFunction((f) => document.getElementById('status-text').textContent.includes('calendar'), OPENED);
  await waitUntil(() => fs.existsSync(OPENED));
  assert.match(fs.readFileSync(OPENED, 'utf8'), /\r\nDTSTART;VALUE=DATE:20270301\r\n/);

  // Consent is kept: the next question goes straight out (show what is sent still asks).
  const cfg = await page.evaluate(() => Api.call('ai_settings_get'));
  assert.equal(cfg.cfg.consent.openai, true);
  assert.deepEqual(problems, []);
});

test('a conversation that comes after its tab was left stays with its own document', async () => {
  const { page, problems } = await openPage();
  const turns = () => page.$$eval('.ask-turn', (all) => all.length);
  // letter.pdf has the conversation of the test before.
  await openByPath(page, path.join(work, 'letter.pdf'));
  await drawn(page, 0);
  if (await page.isHidden('#ask-panel')) await page.click('#tool-ask');
  await page.waitForSelector('.ask-turn');
  await openByPath(page, makePdf('other.pdf', 1));
  await drawn(page, 0);
  await becomes(turns, 0);

  // The conversations' answers are held.
  await keepAnswers(page, 'ai_history');
  const held = [];
  await page.route('**/api/tab_call', async (route) => {
    const [, call] = JSON.parse(route.request().postData());
    if (call !== 'ai_history') return route.continue();
    held.push({ route, response: await route.fetch() });
  });
  await page.click('.tab-label[title="letter.pdf"]');
  await eventually(() => held.length, (n) => assert.equal(n, 1));
  await page.click('.tab-label[title="other.pdf"]');
  await eventually(() => held.length, (n) => assert.equal(n, 2));
  // other.pdf's empty conversation first, then letter.pdf's, late.
  await held[1].route.fulfill({ response: held[1].response });
  await held[0].route.fulfill({ response: held[0].response });
  await answersTaken(page);
  assert.equal(await turns(), 0);
  assert.equal(await page.isHidden('#ask-new'), true);
  assert.deepEqual(problems, []);
});
