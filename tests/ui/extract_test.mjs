// Pull out data with the AI, in the browser, against the fake service: a two-page statement
// printed by LibreOffice whose page 2 the fake misreads (48.00 as 4,804.00). The estimate and
// the consent words name the service before anything goes; the results show the failed sums,
// the flagged row and the figure that isn't printed, linked to its page; a corrected cell makes
// the sums hold and is saved to Excel as a number. Stop on a held answer shows "Stopped.".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { officeConvert } from './fixture_cache.mjs';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startFake, useFakeOpenAi } from './fake_ai.mjs';
import { drawn, openByPath, openPage, shot, useApp, waitUntil, work, press } from './harness.mjs';

const KEY = 'sk-browser-pull-ai-1';

const secrets = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-pull-ai-secrets-'));
process.env.KAVRIN_SECRETS_DIR = path.join(secrets, 'keys');
const REQUESTS = path.join(secrets, 'requests.jsonl');
const ANSWERS = path.join(secrets, 'answers.json');

// What the service reads on each page; page 2's Books line is misread.
const row = (date, description, moneyIn, moneyOut, balance, page) =>
  ({ date, description, money_in: moneyIn, money_out: moneyOut, balance, page });
fs.writeFileSync(ANSWERS, JSON.stringify({
  1: { fields: { account_name: { value: 'Sam Lee', page: 1 }, opening_balance: { value: '500.00', page: 1 } },
    rows: [row('2026-05-01', 'Coffee', '', '12.00', '488.00', 1), row('2026-05-02', 'Salary', '1,200.00', '', '1,688.00', 1)],
    doubts: [] },
  2: { fields: { closing_balance: { value: '640.00', page: 2 } },
    rows: [row('2026-05-03', 'Rent', '', '1,000.00', '688.00', 2), row('2026-05-04', 'Books', '', '4,804.00', '640.00', 2)],
    doubts: [] },
}));

let fake, held;
before(async () => {
  fake = await startFake(['--key', KEY, '--record', REQUESTS, '--extract-answers', ANSWERS]);
  held = await startFake(['--key', KEY, '--extract-answers', ANSWERS, '--slow-answer', '1']);
});
after(() => {
  for (const f of [fake, held]) if (f && f.proc.exitCode === null) f.proc.kill('SIGTERM');
  fs.rmSync(secrets, { recursive: true, force: true });
});

useApp();

const esc = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;');

// A flat ODS statement on two pages, ruled, amounts as #,##0.00, the balances printed.
function statementFods() {
  const cell = (text) => `<table:table-cell table:style-name="ce1" office:value-type="string"><text:p>${esc(text)}</text:p></table:table-cell>`;
  const figure = (v) => v === '' ? '<table:table-cell table:style-name="ce1"/>'
    : `<table:table-cell table:style-name="ce2" office:value-type="float" office:value="${v}"><text:p>${v}</text:p></table:table-cell>`;
  const line = (style, ...cells) => `<table:table-row table:style-name="${style}">${cells.join('')}</table:table-row>\n`;
  const rows = [
    line('ro1', cell('Opening balance'), cell(''), figure(''), figure(''), figure(500)),
    line('ro1', cell('Date'), cell('Details'), cell('Paid in'), cell('Paid out'), cell('Balance')),
    line('ro1', cell('2026-05-01'), cell('Coffee'), figure(''), figure(12), figure(488)),
    line('ro1', cell('2026-05-02'), cell('Salary'), figure(1200), figure(''), figure(1688)),
    line('ro2', cell('2026-05-03'), cell('Rent'), figure(''), figure(1000), figure(688)),
    line('ro1', cell('2026-05-04'), cell('Books'), figure(''), figure(48), figure(640)),
    line('ro1', cell('Closing balance'), cell(''), figure(''), figure(''), figure(640)),
  ].join('');
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:number-style style:name="N1"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
 <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="3cm"/></style:style>
 <style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="0.6cm"/></style:style>
 <style:style style:name="ro2" style:family="table-row"><style:table-row-properties style:row-height="0.6cm" fo:break-before="page"/></style:style>
 <style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
 <style:style style:name="ce2" style:family="table-cell" style:data-style-name="N1"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Statement">
<table:table-column table:style-name="co1" table:number-columns-repeated="5"/>
${rows}</table:table></office:spreadsheet></office:body></office:document>`;
}

function printed() {
  const dir = fs.mkdtempSync(path.join(work, 'statement-'));
  const fods = path.join(dir, 'statement.fods');
  fs.writeFileSync(fods, statementFods());
  const pdf = officeConvert(fods, 'pdf', dir);
  const pages = execFileSync('pdfinfo', [pdf]).toString().match(/Pages:\s+(\d+)/)[1];
  assert.equal(pages, '2', 'the statement prints on two pages');
  return { pdf, dir };
}

const checkTexts = (page) => page.$$eval('.pull-checks li', (lis) => lis.map((li) => ({ cls: li.className, text: li.textContent })));

async function answerPrompt(page, text) {
  await page.waitForSelector('dialog[open] input');
  await page.fill('dialog[open] input', text);
  await page.keyboard.press('Enter');
}

function settingsFile() {
  const home = fs.readdirSync(work).find((n) => n.startsWith('home-'));
  return JSON.parse(fs.readFileSync(path.join(work, home, '.kavrin', 'settings.json'), 'utf8'));
}

test('a bank statement read by the AI: estimate and consent, the flagged results, a correction saved', async () => {
  const { page, problems } = await openPage();
  assert.equal((await useFakeOpenAi(page, fake, KEY)).error, undefined);
  const { pdf, dir } = printed();
  await openByPath(page, pdf);
  await drawn(page, 0);

  await press(page, '#tool-pull-out');
  await page.waitForFunction(() => document.getElementById('pull-estimate').textContent !== '');
  assert.match(await page.textContent('#pull-estimate'), /^About 1 part, \d+ characters\.$/);
  assert.equal(await page.textContent('#pull-consent'), 'Pages of this document go to OpenAI (model-a). Start to agree and begin.');
  assert.equal(await page.isChecked('input[name="pull-template"][value="bank_statement"]'), true);
  await shot(page, 'extract-options');

  await page.click('#pull-ai-start');
  await page.waitForSelector('.pull-grid');
  assert.equal(await page.textContent('#pull-status'), '1 result - read by OpenAI (model-a).');
  assert.equal(await page.textContent('.pull-read-by'), 'read by OpenAI (model-a)');
  const lines = await checkTexts(page);
  const bad = lines.filter((l) => l.cls.includes('pull-check-bad')).map((l) => l.text);
  assert.equal(bad.length, 2, JSON.stringify(lines));
  assert.match(bad[0], /^The transactions don't add up: /);
  assert.equal(bad[1], "1 balance doesn't follow from the row before - check the flagged rows.");
  const missed = lines.filter((l) => l.cls.includes('pull-missed'));
  assert.equal(missed.length, 1, JSON.stringify(lines));
  assert.match(missed[0].text, /^4,804\.00 \(Bank statement, .+\) isn't printed on page 2 - check it\. page 2$/);
  // the warning stands by the result line, above the rows, not under the last of them
  assert.ok(await page.$eval('.pull-missed', (m) => m.getBoundingClientRect().bottom <= document.querySelector('.pull-grid').getBoundingClientRect().top));
  // the flagged row and the closing balance
  assert.deepEqual(await page.$$eval('.pull-grid tr.pull-flagged input[aria-label^="Description"]', (is) => is.map((i) => i.value)), ['Books']);
  assert.equal(await page.$eval('input[aria-label="Closing balance"]', (i) => i.closest('tr').className), 'pull-flagged');
  await page.locator('.pull-read-by').scrollIntoViewIfNeeded();
  await shot(page, 'extract-results');

  await page.click('.pull-missed .pull-page');
  await page.waitForFunction(() => document.getElementById('page-number').value === '2');

  // One request, with the answer's shape, sent as an ordinary request; consent is kept.
  const sent = fs.readFileSync(REQUESTS, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(sent.length, 1);
  assert.equal(JSON.parse(sent[0].body).response_format.json_schema.name, 'pulled_out');
  assert.equal(sent[0].headers['x-orlenzo-job'], undefined);
  assert.equal(settingsFile().ai.consent.openai, true);

  // The misread cell corrected: both sums hold.
  const checked = page.waitForResponse((r) => r.url().endsWith('/api/extract_check'));
  await page.fill('input[aria-label="Money out, row 4"]', '48.00');
  await page.keyboard.press('Tab');
  await checked;
  await page.waitForFunction(() => !document.querySelector('.pull-check-bad'));
  const ok = (await checkTexts(page)).filter((l) => l.cls.includes('pull-check-ok')).map((l) => l.text);
  assert.ok(ok.some((t) => t.startsWith('The transactions add up: ')), JSON.stringify(ok));
  assert.ok(ok.includes('Each balance follows from the row before.'), JSON.stringify(ok));

  await page.click('[data-pull-format="xlsx"]');
  await answerPrompt(page, path.join(dir, 'out.xlsx'));
  await page.waitForFunction(() => document.getElementById('pull-saved').textContent === 'Saved out.xlsx.');
  const cell = JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Transactions"]
c = ws["D5"]
print(json.dumps({"label": ws["B5"].value, "value": c.value, "format": c.number_format}))`, path.join(dir, 'out.xlsx')]).toString());
  assert.deepEqual(cell, { label: 'Books', value: 48, format: '#,##0.00' });

  fake.proc.kill('SIGTERM');
  await once(fake.proc, 'exit');
  assert.deepEqual(problems, []);
});

test('AI switched on from the note; Stop while the service holds its answer: "Stopped." and no results', async () => {
  const { page, problems } = await openPage();
  assert.equal((await useFakeOpenAi(page, held, KEY)).error, undefined);
  assert.equal((await page.evaluate(() => Api.call('ai_settings_set', { enabled: false }))).error, undefined);
  const { pdf } = printed();
  await openByPath(page, pdf);
  await drawn(page, 0);
  await press(page, '#tool-pull-out');
  await page.waitForSelector('#pull-ai-note:not([hidden])');
  assert.equal(await page.textContent('#pull-ai-note-text'),
    'Turn on the AI assistant in Settings to pull out statements, invoices and payslips.');
  assert.match(await page.textContent('#pull-found'), /^The pages show \d+ tables? with \d+ rows?\.$/);
  assert.equal(await page.isDisabled('#pull-ai-start'), true);
  await page.click('#pull-ai-settings');
  await page.waitForSelector('#ai-settings[open]');
  await page.check('#ai-enabled');
  await waitUntil(async () => (await page.evaluate(() => Api.call('ai_settings_get'))).cfg.enabled === true);
  await page.click('#ai-close');
  await page.waitForFunction(() => document.getElementById('pull-estimate').textContent !== '');
  assert.equal(await page.isHidden('#pull-ai-note'), true);
  await page.click('#pull-ai-start');
  await page.waitForFunction(() => document.getElementById('pull-progress').textContent.startsWith('Reading page'));
  await page.click('#pull-ai-stop');
  await page.waitForFunction(() => document.getElementById('pull-progress').textContent === 'Stopped.');
  assert.equal(await page.isHidden('#pull-ai-stop'), true);
  assert.equal(await page.$$eval('.pull-tab', (tabs) => tabs.length), 0);
  assert.equal(await page.isHidden('#pull-save'), true);
  assert.deepEqual(problems, []);
});
