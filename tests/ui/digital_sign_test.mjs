// Digital signing from the page: set up an identity, sign in a dragged box against the fake
// time-stamp service, check the copy with pdfsig, and open it to see the bar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, makePdf, openPage, shot, status, useApp, dragOnPage, openWhole, openByPath, press } from './harness.mjs';

useApp();

function startTsa() {
  const bin = process.env.FAKE_TSA_SERVER || path.join(path.dirname(process.env.ORLENZO_BIN || ''), 'tests/fake_tsa_server');
  const proc = spawn(bin, [fs.mkdtempSync(path.join(work, 'tsa-'))], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    proc.stdout.on('data', (chunk) => {
      const found = /tsa (\S+)/.exec(String(chunk));
      if (found) resolve({ proc, url: found[1] });
    });
    proc.on('exit', () => reject(new Error('the fake time-stamp server stopped')));
  });
}

test('set up an identity, sign in a placed box with a time stamp, open the signed copy', async () => {
  const tsa = await startTsa();
  try {
    const home = fs.readdirSync(work).find((n) => n.startsWith('home-'));
    const data = path.join(work, home, '.kavrin');
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(path.join(data, 'settings.json'), JSON.stringify({ tsa_urls: [tsa.url] }));

    const { page } = await openPage();
    const pdf = makePdf('lease.pdf', 2);
    await openWhole(page, pdf);

    await press(page, '#tool-sign');
    await page.waitForSelector('.dsign-dialog[open]');
    await page.fill('.dsign-dialog [name="name"]', 'Ann Lee');
    await page.fill('.dsign-dialog [name="password"]', 'secret1');
    await page.fill('.dsign-dialog [name="password2"]', 'secret2');
    await page.click('.dsign-dialog button[type="submit"]');
    await page.waitForSelector('.dsign-dialog .dialog-problem >> text=The two passwords don\'t match.');
    await page.fill('.dsign-dialog [name="password2"]', 'secret1');
    await shot(page, '60-identity-setup');
    await page.click('.dsign-dialog button[type="submit"]');

    await page.waitForSelector('.dsign-dialog[open] .identity-card');
    await page.fill('.dsign-dialog [name="password"]', 'secret1');
    await page.fill('.dsign-dialog [name="location"]', 'Leeds');
    await page.check('.dsign-dialog [name="place"]');
    await shot(page, '61-sign-dialog');
    await page.click('.dsign-dialog button[type="submit"]');
    await page.waitForSelector('.dsign-dialog', { state: 'detached' });
    await dragOnPage(page, [300, 600], [520, 680]);
    await status(page, 'Signed and saved as lease_signed.pdf.');
    await shot(page, '62-signed');

    const signed = path.join(path.dirname(pdf), 'lease_signed.pdf');
    const report = execFileSync('pdfsig', ['-nocert', '-no-ocsp', signed], { encoding: 'utf8' });
    assert.match(report, /Signature is Valid/);
    assert.match(report, /ETSI\.CAdES\.detached/);
    assert.match(report, /Total document signed/);

    await openByPath(page, signed);
    await page.waitForSelector('#sigbar[data-level="ok"] >> text=Signed by Ann Lee.');
    await page.click('#sigbar >> text=Details');
    await page.waitForSelector('.sig-entry.sig-ok >> text=Valid. Signed by Ann Lee and not changed since.');
    assert.match(await page.textContent('.sig-entry .sig-meta'), /time-stamped/);
    await shot(page, '63-signature-report');
  } finally {
    tsa.proc.kill('SIGTERM');
  }
});

test('the bar of a signed file follows its report: a note added after signing warns, not alarms', async () => {
  const { page, problems } = await openPage();
  const pdf = makePdf('form.pdf', 1);
  await openWhole(page, pdf);
  const made = await page.evaluate(() => Api.call('identity_create', 'Bo Kim', 'secret1'));
  assert.ok(!made.error, JSON.stringify(made));
  const signed = await page.evaluate(() => Api.doc(null, 'sign_document', { password: 'secret1', timestamp: false }));
  assert.ok(!signed.error, JSON.stringify(signed));

  // Another editor adds a note in an incremental update: the signed bytes stay as they were.
  const later = path.join(path.dirname(pdf), 'form_noted.pdf');
  fs.copyFileSync(signed.signed, later);
  const script = path.join(work, 'add_note.js');
  fs.writeFileSync(script, [
    'var doc = new PDFDocument(scriptArgs[0]);',
    'var annot = doc.loadPage(0).createAnnotation("Text");',
    'annot.setContents("Added after signing"); annot.setRect([100, 100, 120, 120]); annot.update();',
    'doc.save(scriptArgs[0], "incremental");',
  ].join('\n'));
  execFileSync('mutool', ['run', script, later]);

  await openByPath(page, later);
  await page.waitForSelector('#sigbar[data-level="warn"] >> text=Signed by Bo Kim, but someone added changes (such as form entries or notes) afterwards.');
  await page.click('#sigbar >> text=Details');
  await page.waitForSelector('.sig-entry.sig-warn >> text=The signature is intact, but someone added changes (such as form entries or notes) afterwards.');
  await shot(page, '64-signed-then-noted');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a copy locked by its signature says so on opening, and once turned and saved the lock is broken', async () => {
  const { page, problems } = await openPage();
  const pdf = makePdf('contract.pdf', 2);
  await openWhole(page, pdf);
  const made = await page.evaluate(() => Api.call('identity_create', 'Cy Ng', 'secret1'));
  assert.ok(!made.error, JSON.stringify(made));
  const signed = await page.evaluate(() => Api.doc(null, 'sign_document', { password: 'secret1', timestamp: false, lock: true }));
  assert.ok(!signed.error, JSON.stringify(signed));

  await openByPath(page, signed.signed);
  await page.waitForSelector('#sigbar[data-level="ok"] >> text=Signed by Cy Ng, who locked the document against changes - any change you make breaks the lock.');
  const turned = await page.evaluate(async () => {
    await Api.doc(null, 'page_op', 'rotate', 0, 90);
    return Api.doc(null, 'save');
  });
  assert.ok(!turned.error, JSON.stringify(turned));

  await openByPath(page, turned.saved);
  await page.waitForSelector("#sigbar[data-level=\"bad\"] >> text=The document was locked by Cy Ng's signature, but it was changed afterwards - the lock is broken.");
  await page.click('#sigbar >> text=Details');
  await page.waitForSelector('.sig-entry.sig-bad >> text=The document was locked by its signature, but it was changed afterwards - the lock is broken.');
  assert.deepEqual(problems, []);
  await page.close();
});
