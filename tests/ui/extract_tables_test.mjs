// Pull out data, tables as they are, in the browser: a statement printed by LibreOffice over
// three pages is one table with every row of LibreOffice's own CSV; an edited cell is saved
// to Excel and CSV; with AI on, nothing is sent to it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { officeConvert } from './fixture_cache.mjs';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startFake, useFakeOpenAi } from './fake_ai.mjs';
import { drawn, eventually, openByPath, openPage, shot, useApp, work, press } from './harness.mjs';

const KEY = 'sk-browser-extract-1';
const ROWS = 120;

const secrets = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-extract-secrets-'));
process.env.KAVRIN_SECRETS_DIR = path.join(secrets, 'keys');
const REQUESTS = path.join(secrets, 'requests.jsonl');

let fake;
before(async () => { fake = await startFake(['--key', KEY, '--record', REQUESTS]); });
after(() => {
  if (fake && fake.proc.exitCode === null) fake.proc.kill('SIGTERM');
  fs.rmSync(secrets, { recursive: true, force: true });
});

useApp();

const esc = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;');

// A flat ODS statement: ruled cells, amounts as #,##0.00, "—" where nothing was paid, and the
// heading printed again on every page. Amounts come from a fixed sequence.
function statementFods() {
  let seed = 39;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const cell = (text) => `<table:table-cell table:style-name="ce1" office:value-type="string"><text:p>${esc(text)}</text:p></table:table-cell>`;
  const figure = (v) => `<table:table-cell table:style-name="ce2" office:value-type="float" office:value="${v}"><text:p>${v}</text:p></table:table-cell>`;
  let rows = '';
  let balance = 5000;
  for (let i = 0; i < ROWS; i++) {
    const day = String(i % 28 + 1).padStart(2, '0'), month = String(Math.floor(i / 28) + 1).padStart(2, '0');
    const out = i % 6 === 2 ? null : (next() % 90000) / 100;
    if (out !== null) balance = Math.round((balance - out) * 100) / 100;
    rows += `<table:table-row>${cell(`2026-${month}-${day}`)}${cell('Shop-' + (i + 1))}${out === null ? cell('—') : figure(out)}${figure(balance)}</table:table-row>\n`;
  }
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:number-style style:name="N1"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
 <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="3cm"/></style:style>
 <style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
 <style:style style:name="ce2" style:family="table-cell" style:data-style-name="N1"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Statement">
<table:table-column table:style-name="co1" table:number-columns-repeated="4"/>
<table:table-header-rows><table:table-row>${cell('Date')}${cell('Details')}${cell('Paid out')}${cell('Balance')}</table:table-row></table:table-header-rows>
${rows}</table:table></office:spreadsheet></office:body></office:document>`;
}

function printed() {
  const dir = fs.mkdtempSync(path.join(work, 'statement-'));
  const fods = path.join(dir, 'statement.fods');
  fs.writeFileSync(fods, statementFods());
  officeConvert(fods, 'pdf', dir);
  officeConvert(fods, 'csv:Text - txt - csv (StarCalc):44,34,76', dir);
  const csv = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
    'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8", newline="")))))',
    path.join(dir, 'statement.csv')]).toString());
  return { pdf: path.join(dir, 'statement.pdf'), csv, dir };
}

async function answerPrompt(page, text) {
  await page.waitForSelector('dialog[open] input');
  await page.fill('dialog[open] input', text);
  await page.keyboard.press('Enter');
}

const grid = (page) => page.$$eval('.pull-grid tr', (trs) => trs.slice(1).map((tr) =>
  [...tr.querySelectorAll('input')].map((i) => i.value)));

test('tables as they are: one table over three pages, an edit saved to Excel and CSV, nothing sent', async () => {
  const { page, problems } = await openPage();
  assert.equal((await useFakeOpenAi(page, fake, KEY)).error, undefined);
  const { pdf, csv, dir } = printed();
  await openByPath(page, pdf);
  await drawn(page, 0);

  await press(page, '#tool-pull-out');
  await page.click('#pull-tables');
  await page.waitForFunction(() => document.getElementById('pull-status').textContent === '1 table found - read on this PC, nothing sent.');
  assert.equal(await page.textContent('.pull-tab'), 'Table 1 · pages 1-3');
  assert.deepEqual(await page.$$eval('.pull-grid th', (ths) => ths.map((t) => t.textContent)), [...csv[0], 'Page', '']);
  assert.deepEqual(await grid(page), csv.slice(1));
  // each row's + and × side by side, however narrow the columns leave them
  await page.setViewportSize({ width: 700, height: 800 });
  assert.ok(await page.$eval('.pull-row-actions', (td) => {
    const [add, remove] = td.querySelectorAll('button');
    return add.getBoundingClientRect().top === remove.getBoundingClientRect().top;
  }));
  await page.setViewportSize({ width: 1320, height: 860 });
  await shot(page, 'extract-tables');

  // an edit goes in as text, and the checks come back for it
  const edited = '<b>Shop</b> – café';
  const checked = page.waitForResponse((r) => r.url().endsWith('/api/extract_check'));
  await page.fill('input[aria-label="Details, row 2"]', edited);
  await page.keyboard.press('Tab');
  assert.equal((await checked).status(), 200);
  assert.equal(await page.inputValue('input[aria-label="Details, row 2"]'), edited);

  const saved = async (format, name) => {
    await page.click(`[data-pull-format="${format}"]`);
    await answerPrompt(page, path.join(dir, name));
    await page.waitForFunction((s) => document.getElementById('pull-saved').textContent === s, `Saved ${name}.`);
  };
  await saved('xlsx', 'out.xlsx');
  await saved('csv', 'out.csv');
  const read = JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import csv, json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = list(csv.reader(open(sys.argv[2], encoding="utf-8-sig", newline="")))
print(json.dumps({"title": ws.title, "cell": ws["B3"].value, "rows": ws.max_row, "csv": rows[2][1], "csv_rows": len(rows)}))`,
  path.join(dir, 'out.xlsx'), path.join(dir, 'out.csv')]).toString());
  assert.deepEqual(read, { title: 'Table 1 · pages 1-3', cell: edited, rows: ROWS + 1, csv: edited, csv_rows: ROWS + 1 });

  fake.proc.kill('SIGTERM');
  await once(fake.proc, 'exit');
  assert.equal(fs.existsSync(REQUESTS), false, 'nothing was sent to the AI');
  assert.deepEqual(problems, []);
});

// A statement typed in Calc and printed without borders over two pages: dates with blanks,
// "—" for no amount, reversals in brackets, a description ending in a number.
function unruledStatementPdf() {
  const HEADINGS = ['Date', 'Description', 'Money in', 'Money out', 'Balance'];
  const cell = (text) => `<table:table-cell office:value-type="string"><text:p>${esc(text)}</text:p></table:table-cell>`;
  const figure = (v) => `<table:table-cell table:style-name="ce1" office:value-type="float" office:value="${v}"/>`;
  let rows = '';
  let balance = 2500;
  for (let i = 0; i < 96; i++) {
    const date = `${String(i % 28 + 1).padStart(2, '0')} ${['Jan', 'Feb', 'Mar', 'Apr'][Math.floor(i / 28)]} 2026`;
    const paid = i % 11 === 5 ? -12 : 12.5 * (i % 3 + 1);
    const incoming = i % 7 === 3;
    balance = Math.round((balance + (incoming || paid < 0 ? Math.abs(paid) : -paid)) * 100) / 100;
    rows += `<table:table-row>${cell(date)}${cell(incoming ? 'Salary ACME LTD' : 'Card payment TESCO STORES 2041')}` +
      `${incoming ? figure(paid) : cell('—')}${incoming ? cell('—') : figure(paid)}${figure(balance)}</table:table-row>\n`;
  }
  const fods = `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:number-style style:name="N1P" style:volatile="true"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
 <number:number-style style:name="N1"><number:text>(</number:text><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/><number:text>)</number:text><style:map style:condition="value()&gt;=0" style:apply-style-name="N1P"/></number:number-style>
 <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="2.6cm"/></style:style>
 <style:style style:name="co2" style:family="table-column"><style:table-column-properties style:column-width="6.5cm"/></style:style>
 <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Statement">
<table:table-column table:style-name="co1"/><table:table-column table:style-name="co2"/><table:table-column table:style-name="co1" table:number-columns-repeated="3"/>
<table:table-header-rows><table:table-row>${HEADINGS.map(cell).join('')}</table:table-row></table:table-header-rows>
${rows}</table:table></office:spreadsheet></office:body></office:document>`;
  const dir = fs.mkdtempSync(path.join(work, 'unruled-'));
  fs.writeFileSync(path.join(dir, 'unruled.fods'), fods);
  return { pdf: officeConvert(path.join(dir, 'unruled.fods'), 'pdf', dir), headings: HEADINGS };
}

test('tables as they are: an unruled Calc statement over two pages is one table under its own headings', async () => {
  const { page, problems } = await openPage();
  const { pdf, headings } = unruledStatementPdf();
  await openByPath(page, pdf);
  await drawn(page, 0);
  await press(page, '#tool-pull-out');
  await page.click('#pull-tables');
  await page.waitForFunction(() => document.getElementById('pull-status').textContent === '1 table found - read on this PC, nothing sent.');
  await page.waitForFunction(() => document.querySelector('.pull-tab')?.textContent === 'Table 1 · pages 1-2');
  await eventually(() => page.$$eval('.pull-grid th', (ths) => ths.map((t) => t.textContent)),
    (names) => assert.deepEqual(names, [...headings, 'Page', '']));
  assert.deepEqual(problems, []);
});

// Two ruled sheets printed by Calc, one a page: two tables of their own headings.
function twoTablesPdf() {
  const cell = (text) => `<table:table-cell table:style-name="ce1" office:value-type="string"><text:p>${esc(text)}</text:p></table:table-cell>`;
  const sheet = (name, rows) => `<table:table table:name="${name}"><table:table-column table:style-name="co1" table:number-columns-repeated="${rows[0].length}"/>
${rows.map((row) => `<table:table-row>${row.map(cell).join('')}</table:table-row>`).join('\n')}</table:table>`;
  const fees = [['Item', 'Amount'], ...Array.from({ length: 6 }, (_, i) => [`Fee ${i + 1}`, `${(i + 1) * 7}.50`])];
  const members = [['Name', 'Joined', 'Town'], ...Array.from({ length: 8 }, (_, i) =>
    [`Member ${String.fromCharCode(65 + i)}`, `2025-0${i + 1}-1${i}`, ['Leeds', 'York', 'Hull'][i % 3]])];
  const fods = `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="3.5cm"/></style:style>
 <style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>${sheet('Fees', fees)}${sheet('Members', members)}</office:spreadsheet></office:body></office:document>`;
  const dir = fs.mkdtempSync(path.join(work, 'two-tables-'));
  fs.writeFileSync(path.join(dir, 'two.fods'), fods);
  return { pdf: officeConvert(path.join(dir, 'two.fods'), 'pdf', dir), dir, fees, members };
}

test('tables as they are: with two tables, CSV says which one it holds and Excel keeps both', async () => {
  const { page, problems } = await openPage();
  const { pdf, dir, fees, members } = twoTablesPdf();
  await openByPath(page, pdf);
  await drawn(page, 0);
  await press(page, '#tool-pull-out');
  await page.click('#pull-tables');
  await page.waitForFunction(() => document.getElementById('pull-status').textContent === '2 tables found - read on this PC, nothing sent.');
  await page.click('.pull-tab >> nth=1');
  await eventually(() => grid(page), (rows) => assert.deepEqual(rows, members.slice(1)));

  const saved = async (format, name, sentence) => {
    await page.click(`[data-pull-format="${format}"]`);
    await answerPrompt(page, path.join(dir, name));
    await page.waitForFunction((s) => document.getElementById('pull-saved').textContent === s, sentence);
  };
  await saved('csv', 'members.csv',
    'Saved members.csv with Table 2 · page 2, the table on screen - save as Excel to keep all 2 tables.');
  await saved('xlsx', 'both.xlsx', 'Saved both.xlsx.');
  const read = JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import csv, json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
rows = list(csv.reader(open(sys.argv[2], encoding="utf-8-sig", newline="")))
sheets = {ws.title: [[str(c) for c in r[:2]] for r in ws.iter_rows(values_only=True)] for ws in book.worksheets}
print(json.dumps({"sheets": sheets, "csv": [r[:-1] for r in rows]}))`,
  path.join(dir, 'both.xlsx'), path.join(dir, 'members.csv')]).toString());
  assert.deepEqual(read.csv, members);
  assert.deepEqual(Object.keys(read.sheets).sort(), ['Table 1 · page 1', 'Table 2 · page 2']);
  assert.deepEqual(read.sheets['Table 1 · page 1'], fees);
  assert.deepEqual(problems, []);
});
