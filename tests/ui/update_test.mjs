// Updates from the page against the fake update service: the check after start-up offers the
// newer version with its notes and its page, "Remind me next week" puts it away, and Settings
// says why this copy doesn't install updates by itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { work, openPage, shot, useApp } from './harness.mjs';

useApp();

function startService() {
  const bin = process.env.FAKE_UPDATE_SERVER || path.join(path.dirname(process.env.ORLENZO_BIN || ''), 'tests/fake_update_server');
  const proc = spawn(bin, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    proc.stdout.on('data', (chunk) => {
      const found = /update (\S+)/.exec(String(chunk));
      if (found) resolve({ proc, url: found[1] });
    });
    proc.on('exit', () => reject(new Error('the fake update service stopped')));
  });
}

test('a newer version is offered with its page, put off for a week, and found again from Settings', async () => {
  const service = await startService();
  try {
    const home = fs.readdirSync(work).find((n) => n.startsWith('home-'));
    const data = path.join(work, home, '.kavrin');
    const settingsFile = path.join(data, 'settings.json');
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(settingsFile, JSON.stringify({ update_url: service.url + '/v/good' }));

    const { page, problems } = await openPage();
    await page.waitForSelector('#update-bar:not([hidden]) >> text=Version 9.0.0 is available');
    assert.equal(await page.textContent('#update-bar .update-notes'), 'Faster pages.');
    assert.equal(await page.getAttribute('#update-bar .update-link', 'href'), service.url + '/v/notes.html');
    await shot(page, '70-update-offered');

    await page.click('#update-snooze');
    await page.waitForSelector('#update-bar', { state: 'hidden' });
    assert.equal(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).update_snoozed.version, '9.0.0');

    // The next start the same day asks nothing of the service and shows nothing. What the page
    // shows is read once it has taken the answer in: a flag set as it reads the answer is seen
    // only by a later task, after the page's own steps on it.
    await page.addInitScript(() => {
      const json = Response.prototype.json;
      Response.prototype.json = function () {
        const read = json.call(this);
        if (this.url.endsWith('/api/update_check')) read.then(() => { window.updateCheckRead = true; });
        return read;
      };
    });
    const checked = page.waitForResponse((r) => r.url().endsWith('/api/update_check'));
    await page.reload();
    const answer = await (await checked).json();
    assert.equal(answer.skipped, true);
    await page.waitForFunction(() => window.updateCheckRead === true);
    assert.equal(await page.isHidden('#update-bar'), true);

    await page.click('#settings-button');
    await page.click('#settings-updates');
    await page.waitForSelector('#updates-dialog[open]');
    assert.equal(await page.textContent('#updates-why'),
      "This copy can't install updates by itself: this system isn't supported.");
    assert.equal(await page.isDisabled('#updates-auto'), true);
    assert.match(await page.textContent('#updates-version'), /^You have version \d+\.\d+/);
    await page.click('#updates-check');  // asks even for the version put off
    await page.waitForSelector('#updates-result >> text=Version 9.0.0 is available.');
    await shot(page, '71-update-settings');
    assert.deepEqual(problems, []);
  } finally {
    service.proc.kill('SIGTERM');
  }
});
