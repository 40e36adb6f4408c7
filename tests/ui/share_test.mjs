// Sharing from the page, on a letter printed by LibreOffice: the check before emailing blacks
// out a copy that a stand-in Thunderbird receives through the real xdg-email, personal details
// are removed for good, and the Share menu's copies read back with qpdf and Poppler.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startFake } from './fake_ai.mjs';
import { drawn, eventually, makePdf, openByPath, openPage, shot, status, useApp, work, press } from './harness.mjs';
import { officeConvert } from './fixture_cache.mjs';

// The tools this test runs itself see the machine as it is; the program sees the test's desktop.
const REAL_ENV = { ...process.env };
const secrets = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-share-secrets-'));
process.env.KAVRIN_SECRETS_DIR = path.join(secrets, 'keys');

// The desktop: Thunderbird is the mailto handler, and "thunderbird" on PATH only records what
// it was given; xdg-open records too, so no real program is ever started.
const desk = fs.mkdtempSync(path.join(os.tmpdir(), 'oz-share-desk-'));
const bin = path.join(desk, 'bin');
const apps = path.join(desk, 'data', 'applications');
fs.mkdirSync(bin, { recursive: true });
fs.mkdirSync(apps, { recursive: true });
fs.mkdirSync(path.join(desk, 'etc'));
const recorder = (name) => {
  fs.writeFileSync(path.join(bin, name), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${path.join(desk, name + '.argv')}'\n`, { mode: 0o755 });
};
recorder('thunderbird');
recorder('xdg-open');
fs.writeFileSync(path.join(apps, 'thunderbird.desktop'), '[Desktop Entry]\nType=Application\nName=Thunderbird\nExec=thunderbird %u\n');
fs.writeFileSync(path.join(apps, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n');
process.env.PATH = `${bin}:${process.env.PATH}`;
process.env.XDG_DATA_HOME = path.join(desk, 'data');
process.env.XDG_DATA_DIRS = `${path.join(desk, 'data')}:/usr/local/share:/usr/share`;
process.env.XDG_CONFIG_DIRS = path.join(desk, 'etc');
for (const name of ['XDG_CURRENT_DESKTOP', 'DESKTOP_SESSION', 'KDE_FULL_SESSION', 'GNOME_DESKTOP_SESSION_ID', 'MAILER', 'BROWSER']) {
  delete process.env[name];
}
const recorded = (name) => {
  const file = path.join(desk, name + '.argv');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
};

// The quick-decisions service rates the phone number (the fourth find) as personal.
const CODE = 'relay-code-1';
const sent = path.join(secrets, 'requests.jsonl');
let fake;
before(async () => {
  fake = await startFake(['--relay-code', CODE, '--record', sent, '--decisions', JSON.stringify({ c3: { noul: 0.974 } })]);
});

after(() => {
  fake?.proc.kill('SIGTERM');
  fs.rmSync(secrets, { recursive: true, force: true });
  fs.rmSync(desk, { recursive: true, force: true });
});

useApp();

const IBAN = 'GB82 WEST 1234 5698 7654 32';

// A letter written as plain text and printed to PDF by LibreOffice.
function letterPdf() {
  const dir = fs.mkdtempSync(path.join(work, 'letter-'));
  const text = path.join(dir, 'letter.txt');
  fs.writeFileSync(text, [
    'Dear Mr Quenby,', '',
    'Please write to ann.lee@example.com about the payment.',
    `Our IBAN is ${IBAN} for the transfer.`,
    'Card 4111 1111 1111 1112 was declined.',
    'Call 0113 496 0000 after six.', '',
    'Yours sincerely,', 'Ann Lee', ''].join('\n'));
  return officeConvert(text, 'pdf', work, REAL_ENV);
}

const textOf = (pdf) => execFileSync('pdftotext', [pdf, '-'], { env: REAL_ENV }).toString().replace(/\s+/g, ' ');
const qpdf = (...args) => spawnSync('qpdf', args, { env: REAL_ENV, encoding: 'utf8' });
const choose = async (page, item) => {
  await page.click('#tool-share');
  await page.click(item);
};

let page;
let problems;

test('the check before emailing blacks out a copy that Thunderbird is handed', async () => {
  ({ page, problems } = await openPage());
  const saved = await page.evaluate(() => Api.call('details_set', { last_name: 'Quenby' }, []));
  assert.equal(saved.error, undefined, JSON.stringify(saved));
  const pdf = letterPdf();
  await openByPath(page, pdf);
  await drawn(page, 0);

  await choose(page, '#share-email');
  const asked = page.locator('dialog[open]', { hasText: 'Private numbers in this file' });
  await asked.waitFor();
  assert.match(await asked.textContent(), /Bank account \(IBAN\) on page 1: GB82 WEST 1234 5698 7654 32/);
  assert.doesNotMatch(await asked.textContent(), /Card number/, 'the card fails the Luhn test');
  assert.equal(await page.locator('.page-slot[data-page="0"] .share-box').count(), 1, 'the number is marked on the page');
  await shot(page, 'share-check');
  await asked.locator('button', { hasText: 'Black out and email a copy' }).click();
  await status(page, 'Opening a new email in Thunderbird with letter_redacted.pdf attached\u2026');
  assert.equal(await page.locator('.share-box').count(), 0);

  const copy = path.join(work, 'letter_redacted.pdf');
  // A mail program still starting after the app's wait has taken the file all the same; its
  // record is read until it holds the whole command, however the shell wrote it.
  await eventually(() => recorded('thunderbird'),
    (argv) => assert.match(argv, new RegExp(`^-compose\\n.*attachment='${copy.replace(/[.]/g, '\\.')}'`, 's')));
  const text = textOf(copy);
  assert.ok(!text.includes('WEST'), text);
  for (const kept of ['Dear Mr Quenby,', 'ann.lee@example.com about the payment.', 'Our IBAN is', 'for the transfer.',
    'Card 4111 1111 1111 1112 was declined.']) assert.ok(text.includes(kept), `${kept} in ${text}`);
  assert.ok(textOf(pdf).includes(IBAN), 'the letter itself keeps the number');
  assert.equal(recorded('xdg-open'), '', 'no fall-back was needed');
});

test('personal details are removed for good, and the Share menu makes its copies', async () => {
  const set = await page.evaluate(async ({ relay, code }) => {
    await Api.call('ai_key_set', 'relay', code);
    return Api.call('ai_settings_set', { enabled: true, decide: { provider: 'relay' }, base_urls: { relay } });
  }, { relay: fake.relay, code: CODE });
  assert.equal(set.error, undefined, JSON.stringify(set));
  await press(page, '#tool-pii');
  await page.waitForSelector('.pii-row');
  const kinds = await page.$$eval('.pii-row', (rows) => rows.map((r) => r.dataset.kind));
  assert.deepEqual(kinds, ['yours', 'email', 'iban', 'phone'], 'the card fails the Luhn test');
  assert.equal(await page.locator('.page-slot[data-page="0"] .pii-box').count(), kinds.length);
  assert.equal(await page.isChecked('.pii-row[data-kind="phone"] .pii-tick'), false, 'a doubtful find starts unticked');

  // The doubtful phone number is put to the decisions service once the person agrees, digits hidden.
  assert.match(await page.textContent('#pii-ask'), /^Ask .+ about the doubtful ones$/);
  const decisions = () => (fs.existsSync(sent) ? fs.readFileSync(sent, 'utf8').split('\n').filter((l) => l.includes('/decisions')) : []);
  assert.deepEqual(decisions(), [], 'nothing is sent before asking');
  await page.click('#pii-ask');
  await page.locator('dialog[open] button', { hasText: 'Agree and ask' }).click();
  await page.waitForSelector('.pii-row[data-kind="phone"] .fill-ai');
  assert.equal(await page.textContent('.pii-row[data-kind="phone"] .pii-conf'), '97%');
  const rated = decisions().join('\n');
  assert.match(rated, /Call #### ### #### after six/);
  assert.ok(!rated.includes('0113') && !rated.includes('Quenby'), rated);
  for (const row of await page.$$('.pii-row')) {
    const kind = await row.getAttribute('data-kind');
    await (await row.$('.pii-tick')).setChecked(kind === 'email' || kind === 'iban');
  }
  await shot(page, 'share-personal');
  await page.click('#pii-remove');
  await status(page, 'Removed 2 items for good - the text is gone from the file, not just covered. Save to keep it.');
  await page.click('#tool-save');
  await status(page, 'Saved as letter_edited.pdf.');
  const text = textOf(path.join(work, 'letter_edited.pdf'));
  for (const gone of ['ann.lee@example.com', 'WEST']) assert.ok(!text.includes(gone), `${gone} in ${text}`);
  for (const kept of ['Dear Mr Quenby,', 'Please write to', 'Our IBAN is', 'Card 4111 1111 1111 1112', 'Call 0113 496 0000',
    'Ann Lee']) {
    assert.ok(text.includes(kept), `${kept} in ${text}`);
  }

  await choose(page, '#share-protect');
  const asked = page.locator('dialog[open]', { hasText: 'Protect with password' });
  await asked.locator('input').fill('abc');
  await asked.locator('button[type="submit"]').click();
  await page.waitForFunction(() => document.querySelector('dialog[open] .dialog-problem').textContent
    === 'Choose a password of at least 4 characters.');
  await asked.locator('input').fill('tulip-42');
  await asked.locator('button[type="submit"]').click();
  await status(page, 'Saved letter_protected.pdf. It asks for the password when opened - tell the person it by phone, not in the same email.');
  const locked = path.join(work, 'letter_protected.pdf');
  assert.match(qpdf('--password=tulip-42', '--show-encryption', locked).stdout, /R = 6/);
  assert.notEqual(qpdf('--check', '--password=wrong', locked).status, 0);

  await page.click('#tool-share');
  assert.equal(await page.isDisabled('#share-unprotect'), true, 'this document has no password');
  await page.click('#share-final');
  await status(page, 'Final copy saved as letter_final.pdf - nothing in it can be edited or removed.');
  assert.ok(textOf(path.join(work, 'letter_final.pdf')).includes('Dear Mr Quenby,'));

  // Printing hands the browser a picture of every page.
  await page.evaluate(() => {
    window.print = () => { window.printed = [...document.querySelectorAll('#print-pages img')].map((img) => img.naturalWidth); };
  });
  await choose(page, '#share-print');
  await page.getByRole('button', { name: 'Print', exact: true }).click();
  await page.waitForFunction(() => Array.isArray(window.printed));
  const printed = await page.evaluate(() => window.printed);
  assert.equal(printed.length, 1);
  assert.ok(printed[0] > 1000, `a page at 200 dpi, not ${printed[0]} pixels wide`);
  assert.deepEqual(problems, []);
});

test('the finder names the attached files it did not look through', async () => {
  const { page: own, problems: seen } = await openPage();
  const letter = letterPdf();
  const notes = path.join(path.dirname(letter), 'bank-details.txt');
  fs.writeFileSync(notes, `IBAN ${IBAN}\n`);
  const attached = path.join(path.dirname(letter), 'letter_attached.pdf');
  assert.equal(qpdf(letter, '--add-attachment', notes, '--', attached).status, 0);
  await openByPath(own, attached);
  await drawn(own, 0);
  await press(own, '#tool-pii');
  await own.waitForSelector("#pii-attached:not([hidden]) >> text=The attached file bank-details.txt wasn't looked through - open it to check it.");

  // The check before emailing says so too, with numbers on the pages or none.
  await own.click('#pii-close');
  await choose(own, '#share-email');
  const asked = own.locator('dialog[open]', { hasText: 'Private numbers in this file' });
  await asked.waitFor();
  assert.match(await asked.textContent(), /The attached file bank-details\.txt wasn't looked through - open it to check it\./);
  await asked.locator('button', { hasText: 'Cancel' }).click();
  await asked.waitFor({ state: 'detached' });
  const plain = path.join(work, 'plain_attached.pdf');
  assert.equal(qpdf(makePdf('plain.pdf', 1), '--add-attachment', notes, '--', plain).status, 0);
  await openByPath(own, plain);
  await drawn(own, 0);
  await choose(own, '#share-email');
  const unread = own.locator('dialog[open]', { hasText: 'Attachments not looked through' });
  await unread.waitFor();
  assert.match(await unread.textContent(),
    /No private numbers are on the pages\. The attached file bank-details\.txt wasn't looked through - open it to check it\./);
  await unread.locator('button', { hasText: 'Cancel' }).click();
  await unread.waitFor({ state: 'detached' });
  assert.deepEqual(seen, []);
  await own.close();
});
