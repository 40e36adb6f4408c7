// The Translate panel in the browser against the fake AI services: a language found from a few
// letters, consent, the notes first, cards filling page by page while the fake holds one,
// Translate again and Stop, and the translations back after reopening without a new request.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startFake, useFakeOpenAi } from './fake_ai.mjs';
import { handPdf } from './hand_pdf.mjs';
import { becomes, drawn, eventually, makePdf, openByPath, openPage, openWhole, shot, status, useApp, work } from './harness.mjs';

const KEY = 'sk-browser-translate-1';
const secrets = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-translate-secrets-'));
process.env.KAVRIN_SECRETS_DIR = path.join(secrets, 'keys');
const RECORD = path.join(secrets, 'requests.jsonl');
// Page 3 comes slowly and waits after its first piece; the notes take a moment.
const SCRIPT = JSON.stringify({
  3: { pieces: ['Pagina tres, ', 'el resto.'], hold: true, delay_ms: 1500 },
  notes: { pieces: ['Keep the names.'], delay_ms: 700 },
});

// Translate again goes to a second fake, whose page 3 holds until Stop: the first one's hold is
// spent once released, and a Stop timed against its delays could come after the end.
const AGAIN = JSON.stringify({ 3: { pieces: ['Pagina tres, ', 'el resto.'], hold: true } });

let fake;
let again;

before(async () => {
  fake = await startFake(['--key', KEY, '--translate', SCRIPT, '--record', RECORD]);
  again = await startFake(['--key', KEY, '--translate', AGAIN, '--record', RECORD]);
});
after(() => {
  fake?.proc.kill('SIGTERM');
  again?.proc.kill('SIGTERM');
  fs.rmSync(secrets, { recursive: true, force: true });
});

useApp();

// A 3-page letter of over 2,000 characters, so the notes request runs.
function letterPdf(name) {
  const pages = [1, 2, 3].map((n) => {
    const lines = [[72, 780, 14, `Page ${n} of the letter`]];
    for (let row = 0; row < 15; row++) lines.push([72, 740 - row * 16, 11, `Line ${row + 1} of page ${n}: the water bill for the house is due at the end of the month.`]);
    return lines;
  });
  const pdf = path.join(work, name);
  fs.writeFileSync(pdf, handPdf({ pages, info: { Title: 'Letter', Subject: name } }));
  return pdf;
}

const cardText = (page, index) => page.evaluate((i) => {
  const card = document.querySelector(`#translate-cards [data-page="${i}"] .translate-text`);
  return card ? card.textContent : null;
}, index);
const waitCard = (page, index, text) => page.waitForFunction(({ i, t }) => {
  const card = document.querySelector(`#translate-cards [data-page="${i}"] .translate-text`);
  return card && card.textContent === t;
}, { i: index, t: text });
const requests = () => (fs.existsSync(RECORD) ? fs.readFileSync(RECORD, 'utf8').split('\n').filter(Boolean).length : 0);

test('translate a letter: language, consent, cards as they stream, stop, and the cards back after reopening', async () => {
  const { page, problems } = await openPage();
  assert.equal((await useFakeOpenAi(page, fake, KEY)).error, undefined);
  const pdf = letterPdf('letter-translate.pdf');
  await openByPath(page, pdf);
  await drawn(page, 0);

  await page.click('#tool-translate');
  await page.waitForSelector('#translate-panel:not([hidden])');
  await page.waitForFunction(() => document.getElementById('translate-facts').textContent.startsWith('Sent to OpenAI (model-a).'));
  await page.fill('#translate-into', 'arab');
  await page.click('#translate-suggest button:has-text("Arabic")');
  assert.equal(await page.inputValue('#translate-into'), 'Arabic');
  assert.equal(await page.isVisible('#translate-consent'), true);
  await page.check('#translate-consent');
  // The notes line shows only while the notes stream: every line the progress shows is kept,
  // so a busy browser that looks late still sees it.
  await page.evaluate(() => {
    const line = document.getElementById('translate-progress');
    window.progressSeen = [];
    new MutationObserver(() => window.progressSeen.push(line.textContent))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
  await page.click('#translate-go');

  await eventually(() => page.evaluate(() => window.progressSeen), (seen) =>
    assert.ok(seen.includes('Reading the document first, so every page is translated the same way\u2026'), seen.join(' | ')));
  await waitCard(page, 0, 'Page 1 translated.');
  await waitCard(page, 1, 'Page 2 translated.');
  await waitCard(page, 2, 'Pagina tres, ');
  // Page 3 streams in apart from the line, which follows the finished pages: it is waited for.
  await eventually(() => page.textContent('#translate-progress'), (t) => assert.equal(t, 'Translating page 3 (2 of 3 done)\u2026'));
  assert.equal(await page.isVisible('#translate-stop'), true);  // shown from the start until the job ends
  await shot(page, 'translate-streaming');
  fake.proc.kill('SIGUSR1');  // the rest of page 3
  await waitCard(page, 2, 'Pagina tres, el resto.');
  await page.waitForSelector('#translate-again:not([hidden])');
  // The last poll shows Translate again and sets both lines at once.
  assert.equal(await page.textContent('#translate-progress'), '');
  assert.equal(await page.textContent('#translate-problem'), '');

  assert.equal((await useFakeOpenAi(page, again, KEY)).error, undefined);
  await page.click('#translate-again');
  await page.waitForSelector('#translate-stop:not([hidden])');
  // Stopped while page 3 streams, so every request of the job has reached the fake before it is counted.
  await waitCard(page, 2, 'Pagina tres, ');
  await eventually(() => page.textContent('#translate-progress'), (t) => assert.equal(t, 'Translating page 3 (2 of 3 done)\u2026'));
  await page.click('#translate-stop');
  await page.waitForFunction(() => document.getElementById('translate-problem').textContent === 'Stopped.');
  await shot(page, 'translate-stopped');

  // Closed and opened again: the cards come back from what was kept, with nothing sent.
  const seen = requests();
  await page.click('.tab-close');
  await page.waitForSelector('#docview', { state: 'hidden' });
  await openByPath(page, pdf);
  await drawn(page, 0);
  if (await page.isHidden('#translate-panel')) await page.click('#tool-translate');
  await waitCard(page, 0, 'Page 1 translated.');
  await waitCard(page, 2, 'Pagina tres, el resto.');
  // Each showing of the kept cards clears them first: the middle one is waited for too.
  await becomes(() => cardText(page, 1), 'Page 2 translated.');
  assert.equal(requests(), seen, 'no new request after reopening');
  const notes = fs.readFileSync(RECORD, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
    .filter((r) => r.path.endsWith('/chat/completions') && JSON.parse(r.body).messages[0].content.includes('prepare short notes'));
  assert.equal(notes.length, 1, 'Translate again reused the notes');

  // Saved from the panel: the kept cards become an A4 PDF that Poppler and qpdf read.
  await page.click('#translate-save >> text=Save as PDF');
  await page.waitForSelector('dialog[open] input');
  await page.fill('dialog[open] input', path.join(work, 'letter-arabic'));
  await page.keyboard.press('Enter');
  await status(page, 'Saved letter-arabic.pdf.');
  const saved = path.join(work, 'letter-arabic.pdf');
  execFileSync('qpdf', ['--check', saved]);
  const text = execFileSync('pdftotext', ['-enc', 'UTF-8', saved, '-']).toString();
  for (const words of ['Page 1 translated.', 'Page 2 translated.', 'Pagina tres, el resto.'])
    assert.ok(text.includes(words), words + ' in\n' + text);
  assert.deepEqual(problems, []);
});

test('a right-to-left card runs right to left and shows its heading without the mark', async () => {
  const own = await startFake(['--key', KEY, '--translate', JSON.stringify({
    1: { pieces: ['# \u0633\u0644\u0627\u0645\n\n\u0627\u06cc\u0646 \u0635\u0641\u062d\u0647 \u062a\u0631\u062c\u0645\u0647 \u0634\u062f.'] },
  })]);
  try {
    const { page, problems } = await openPage();
    assert.equal((await useFakeOpenAi(page, own, KEY)).error, undefined);
    await openByPath(page, letterPdf('letter-farsi.pdf'));
    await drawn(page, 0);
    await page.click('#tool-translate');
    await page.waitForSelector('#translate-panel:not([hidden])');
    await page.fill('#translate-into', 'Farsi');
    await page.check('input[name="translate-pages"][value="this"]');
    await page.waitForFunction(() => document.getElementById('translate-facts').textContent.startsWith('Sent to OpenAI'));
    if (await page.isVisible('#translate-consent')) await page.check('#translate-consent');
    await page.click('#translate-go');
    await page.waitForFunction(() => {
      const text = document.querySelector('#translate-cards [data-page="0"] .translate-text');
      const heading = text && text.querySelector('h4');
      const words = text && text.querySelector('p');
      return Boolean(heading && words) && text.dir === 'auto' && heading.textContent === '\u0633\u0644\u0627\u0645' &&
        getComputedStyle(heading).direction === 'rtl' && getComputedStyle(words).direction === 'rtl' &&
        words.textContent === '\u0627\u06cc\u0646 \u0635\u0641\u062d\u0647 \u062a\u0631\u062c\u0645\u0647 \u0634\u062f.' &&
        !text.textContent.includes('#');
    });
    await shot(page, 'translate-farsi-card');
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    own.proc.kill('SIGTERM');
  }
});

test('the language box keeps what is typed key by key and fills in the name found on leaving it', async () => {
  const { page, problems } = await openPage();
  await openWhole(page, makePdf('typed-language.pdf', 1));
  await drawn(page, 0);
  await page.click('#tool-translate');
  await page.waitForSelector('#translate-panel:not([hidden])');
  const box = '#translate-into';
  // Whole names typed one key at a time, each key's look-up answering after the next key.
  for (const name of ['Hindi', 'Farsi', 'Ukrainian', 'Tamil', 'English', 'Japanese']) {
    await page.fill(box, '');
    await page.type(box, name);
    await page.press(box, 'Tab');
    await page.waitForFunction((want) => document.getElementById('translate-into').value === want &&
      document.getElementById('translate-language-note').textContent === '', name);
    assert.equal(await page.inputValue(box), name);
  }
  // An alias is offered under the box, never written over the typing; leaving the box fills it in.
  await page.fill(box, '');
  await page.type(box, 'hi');
  await page.waitForSelector('#translate-suggest button:has-text("Hindi")');
  assert.equal(await page.inputValue(box), 'hi');
  await page.press(box, 'Tab');
  await page.waitForFunction(() => document.getElementById('translate-into').value === 'Hindi');
  assert.deepEqual(problems, []);
  await page.close();
});

const tabOf = (page, name) => page.locator('.tab', { hasText: name }).locator('.tab-label');
const startJob = async (page) => {
  await page.waitForFunction(() => document.getElementById('translate-facts').textContent.startsWith('Sent to OpenAI'));
  if (await page.isVisible('#translate-consent')) await page.check('#translate-consent');
  await page.click('#translate-go');
};

test("another document's running job neither fills nor blocks its panel", async () => {
  const own = await startFake(['--key', KEY, '--translate', JSON.stringify({ 3: { pieces: ['Tres, ', 'fin.'], hold: true } })]);
  try {
    const { page, problems } = await openPage();
    assert.equal((await useFakeOpenAi(page, own, KEY)).error, undefined);
    await openByPath(page, letterPdf('doc-a.pdf'));
    await drawn(page, 0);
    await page.click('#tool-translate');
    await page.waitForSelector('#translate-panel:not([hidden])');
    await page.fill('#translate-into', 'Spanish');
    await startJob(page);
    await waitCard(page, 2, 'Tres, ');

    // B opens in its own tab while A's page 3 is held.
    await openByPath(page, makePdf('doc-b.pdf', 4));
    await drawn(page, 0);
    if (await page.isHidden('#translate-panel')) await page.click('#tool-translate');
    await page.waitForFunction(() => document.getElementById('translate-facts').textContent.startsWith('Sent to OpenAI'));
    await page.fill('#translate-into', 'Spanish');
    await page.press('#translate-into', 'Tab');
    await page.waitForFunction(() => document.getElementById('translate-into').value === 'Spanish');
    // Polls of A's job keep coming; none of them reaches B's panel.
    await page.evaluate(() => {
      window.polls = 0;
      const call = Api.call;
      Api.call = (name, ...args) => {
        if (name === 'translate_status') window.polls++;
        return call(name, ...args);
      };
    });
    await page.waitForFunction(() => window.polls >= 3);
    assert.equal(await page.locator('#translate-cards .translate-card').count(), 0);
    assert.equal(await page.textContent('#translate-progress'), '');
    assert.equal(await page.isDisabled('#translate-go'), false);
    assert.equal(await page.isHidden('#translate-stop'), true);

    // Back on A: its own cards, still running, and finished when the page comes.
    await tabOf(page, 'doc-a').click();
    await waitCard(page, 0, 'Page 1 translated.');
    await page.waitForSelector('#translate-stop:not([hidden])');
    own.proc.kill('SIGUSR1');
    await waitCard(page, 2, 'Tres, fin.');
    await page.waitForSelector('#translate-again:not([hidden])');
    assert.equal(await page.isDisabled('#translate-go'), false);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    own.proc.kill('SIGTERM');
  }
});

test("a page that failed says so on its card, in the problem line and in the save's sentence", async () => {
  const own = await startFake(['--key', KEY, '--translate', JSON.stringify({ 3: { pieces: ['Media ', 'pagina'], hold: true, cut_off: true } })]);
  try {
    const { page, problems } = await openPage();
    assert.equal((await useFakeOpenAi(page, own, KEY)).error, undefined);
    await openByPath(page, letterPdf('after-failure.pdf'));
    await drawn(page, 0);
    await page.click('#tool-translate');
    await page.waitForSelector('#translate-panel:not([hidden])');
    await page.fill('#translate-into', 'German');
    await startJob(page);
    // The last page breaks off, so the others are done whatever the number of workers.
    await waitCard(page, 0, 'Page 1 translated.');
    await waitCard(page, 1, 'Page 2 translated.');
    await waitCard(page, 2, 'Media ');
    own.proc.kill('SIGUSR1');
    await waitCard(page, 2, "Page 3 wasn't translated - press Translate to try again.");
    await page.waitForFunction(() => document.getElementById('translate-problem').textContent ===
      "The answer stopped arriving - the connection may have dropped. Try again. Page 3 wasn't translated - press Translate to try again.");
    await shot(page, 'translate-failed-page');

    await page.click('#translate-save >> text=Save as PDF');
    await page.waitForSelector('dialog[open] input');
    await page.fill('dialog[open] input', path.join(work, 'after-failure-de'));
    await page.keyboard.press('Enter');
    await status(page, "Saved after-failure-de.pdf. Page 3 is missing - it wasn't translated.");
    const text = execFileSync('pdftotext', ['-enc', 'UTF-8', path.join(work, 'after-failure-de.pdf'), '-']).toString();
    assert.ok(text.includes('Page 2 translated.') && !text.includes('Media'), text);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    own.proc.kill('SIGTERM');
  }
});
