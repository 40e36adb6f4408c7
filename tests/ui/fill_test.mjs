// My details and filling a form from them in the browser: save the details, fill a pdfTeX
// form with the AI placing what the rules can't (through the fake relay on 127.0.0.1), save
// and read the values back with qpdf, and undo the whole fill.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startFake } from './fake_ai.mjs';
import { openByPath, openPage, shot, status, useApp, work, drawn, press, makePdf, layoutOf, becomes } from './harness.mjs';

const CODE = 'relay-code-1';
const secrets = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-fill-secrets-'));
process.env.KAVRIN_SECRETS_DIR = path.join(secrets, 'keys');
const record = path.join(secrets, 'requests.jsonl');

let fake;
before(async () => {
  fake = await startFake(['--relay-code', CODE, '--record', record,
    '--decisions', JSON.stringify({ b0: { choice: 'employer', probabilities: { employer: 0.93 } } })]);
});
after(() => {
  fake?.proc.kill('SIGTERM');
  fs.rmSync(secrets, { recursive: true, force: true });
});

useApp();

function hyperrefForm() {
  const dir = fs.mkdtempSync(path.join(work, 'tex-'));
  fs.writeFileSync(path.join(dir, 'form.tex'), [
    '\\documentclass[10pt]{article}', '\\usepackage{hyperref}', '\\pagestyle{empty}', '\\begin{document}', '\\begin{Form}',
    '\\noindent\\TextField[name=surname,width=5cm]{Surname:}\\par\\bigskip',
    '\\noindent\\TextField[name=dob,width=3cm,maxlen=8]{Date of birth:}\\par\\bigskip',
    '\\noindent\\ChoiceMenu[combo,name=title,width=3cm]{Title:}{Mister=MR,Missus=MRS}\\par\\bigskip',
    '\\noindent\\TextField[name=works,width=5cm]{Works for:}\\par\\bigskip',
    '\\noindent\\TextField[name=town,width=5cm,readonly]{Town:}\\par\\bigskip',
    '\\end{Form}', '\\end{document}', ''].join('\n'));
  execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'form.tex'], { cwd: dir, stdio: 'ignore' });
  return path.join(dir, 'form.pdf');
}

function savedValues(pdf) {
  const json = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', pdf], { encoding: 'utf8' }));
  const out = {};
  for (const f of json.acroform.fields) out[f.fullname] = typeof f.value === 'string' ? f.value.replace(/^u:/, '') : '';
  return out;
}

test('save my details, fill a form with the AI badge, save it and undo the fill', async () => {
  const { page, problems } = await openPage();
  await page.click('#settings-button');
  await page.click('#settings-my-details');
  await page.waitForSelector('#my-details[open]');
  assert.equal(await page.getAttribute('#detail-ni_number', 'type'), 'password', 'sensitive values are hidden');
  assert.equal(await page.isHidden('#detail-date_of_birth'), true);
  await page.fill('#detail-first_name', 'Ann');
  await page.fill('#detail-last_name', 'Lee');
  await page.fill('#detail-title', 'mister');
  await page.fill('#detail-employer', 'Acme <b>Ltd</b>');
  await page.click('#detail-date_of_birth + .details-show');
  await page.fill('#detail-date_of_birth', '1980-12-31');
  await page.click('#details-save');
  await page.waitForFunction(() => document.getElementById('details-status').textContent === 'Your details are saved in the secrets folder.');
  const file = path.join(process.env.KAVRIN_SECRETS_DIR, 'mydetails.json');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  await page.click('#details-close');

  await page.evaluate(async (relay) => {
    await Api.call('ai_settings_set', { enabled: true, decide: { provider: 'relay' }, base_urls: { relay } });
  }, fake.relay);
  const keyed = await page.evaluate((code) => Api.call('ai_key_set', 'relay', code), CODE);
  assert.equal(keyed.error, undefined, JSON.stringify(keyed));

  const pdf = hyperrefForm();
  await openByPath(page, pdf);
  await drawn(page, 0);
  await press(page, '#tool-fill');
  await page.waitForSelector('.fill-row[data-name="works"] .fill-ai');
  assert.equal(await page.inputValue('.fill-row[data-name="works"] .fill-value'), 'Acme <b>Ltd</b>');
  assert.equal(await page.inputValue('.fill-row[data-name="surname"] .fill-value'), 'Lee');
  assert.equal(await page.inputValue('.fill-row[data-name="dob"] .fill-value'), '31121980');
  assert.equal(await page.inputValue('.fill-row[data-name="title"] .fill-value'), 'Mister');
  assert.equal(await page.locator('.fill-row[data-name="town"]').count(), 0, 'a read-only box is not offered');
  assert.equal(await page.isHidden('#fill-no-details'), true);
  await shot(page, 'fill-plan');
  await page.click('#fill-apply');
  await status(page, 'Filled 4 boxes. Check them, then Save. Ctrl+Z undoes the whole fill.');

  const filled = path.join(work, 'filled.pdf');
  const saved = await page.evaluate((p) => Api.doc(null, 'save_as', p), filled);
  assert.equal(saved.error, undefined, JSON.stringify(saved));
  assert.deepEqual(savedValues(filled), { surname: 'Lee', dob: '31121980', title: 'MR', works: 'Acme <b>Ltd</b>', town: '' });

  const sent = fs.readFileSync(record, 'utf8');
  assert.match(sent, /\/decisions/);
  for (const value of ['Lee', 'Acme', '1980', 'Ann']) assert.equal(sent.includes(value), false, 'sent: ' + value);

  await page.click('#tool-undo');
  const undone = path.join(work, 'undone.pdf');
  await page.waitForFunction(() => !document.getElementById('tool-redo').disabled);
  await page.evaluate((p) => Api.doc(null, 'save_as', p), undone);
  assert.deepEqual(savedValues(undone), { surname: '', dob: '', title: '', works: '', town: '' });
  assert.deepEqual(problems, []);
});

test('a file without a form says so, with nothing to fill and no AI switch', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, makePdf('no form.pdf', 1));
  await drawn(page, 0);
  await press(page, '#tool-fill');
  await page.waitForFunction(() => document.getElementById('fill-rows').textContent === 'No boxes to fill were found in this document.');
  assert.equal(await page.isDisabled('#fill-apply'), true);
  assert.equal(await page.isVisible('#fill-use-ai'), false);
  await page.click('#fill-cancel');
  assert.deepEqual(problems, []);
  await page.close();
});

function boxesForm() {
  const dir = fs.mkdtempSync(path.join(work, 'tex-'));
  fs.writeFileSync(path.join(dir, 'boxes.tex'), [
    '\\documentclass[10pt]{article}', '\\usepackage{hyperref}', '\\pagestyle{empty}', '\\begin{document}', '\\begin{Form}',
    '\\noindent\\ChoiceMenu[radio,name=term,width=1cm,height=1cm]{Term:}{12 months=12,24 months=24,36 months=36}\\par\\bigskip',
    '\\noindent\\TextField[name=surname,width=6cm]{Surname:}\\par',
    '\\end{Form}', '\\end{document}', ''].join('\n'));
  execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'boxes.tex'], { cwd: dir, stdio: 'ignore' });
  return path.join(dir, 'boxes.pdf');
}

test('one click on a radio button chooses it and turns the others off; a typed name keeps its letters', async () => {
  const { page, problems } = await openPage();
  await openByPath(page, boxesForm());
  await drawn(page, 0);
  await page.waitForSelector('.field-control.field-radio');
  const radios = await page.$$eval('.field-control.field-radio', (boxes) => boxes.map((b) => b.dataset.xref));
  assert.equal(radios.length, 3);
  const chosen = async () => (await layoutOf(page)).fields.filter((f) => f.kind === 'radio' && f.checked).map((f) => String(f.xref));
  for (const pick of [radios[0], radios[1]]) {
    await page.click(`.field-control[data-xref="${pick}"]`);
    await becomes(chosen, [pick], 'one click chooses the option and turns the others off');
    await page.waitForSelector(`.field-control[data-xref="${pick}"][aria-pressed="true"]`);
  }

  await page.click('.field-control.field-text');
  await page.fill('.field-input', 'Łucja Żółkiewska');
  await page.press('.field-input', 'Enter');
  await becomes(async () => (await layoutOf(page)).fields.find((f) => f.kind === 'text').value, 'Łucja Żółkiewska');
  const saved = path.join(work, 'boxes-saved.pdf');
  const done = await page.evaluate((p) => Api.doc(null, 'save_as', p), saved);
  assert.equal(done.error, undefined, JSON.stringify(done));
  assert.match(execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' }), /Łucja Żółkiewska/);
  assert.deepEqual(problems, []);
  await page.close();
});
