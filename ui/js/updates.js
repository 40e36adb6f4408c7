// Updates: the check once after start-up (a bar offering the new version, its notes and its
// page, or putting it off for a week), the one-time word about an installation, and the
// Updates dialog of Settings.
'use strict';

const Updates = (() => {
  const { el, button } = Dom;
  const $ = (id) => document.getElementById(id);
  let dialog = null;
  let offered = null;  // the answer behind the bar

  function openLink(event) {
    event.preventDefault();  // only the app opens it, in the system's browser
    Api.call('update_open_link').then((r) => { if (r.error) Status.error(r.error); });
  }

  function linkTo(url) {
    const link = el('a', { className: 'update-link', href: url, textContent: "See what's new" });
    link.addEventListener('click', openLink);
    return link;
  }

  function stateLine(update) {
    if (!update) return '';
    if (update.state === 'downloading') return 'Downloading it - it will be installed when you close the app.';
    if (update.state === 'checking') return 'Checking the download.';
    if (update.state === 'ready') return 'Ready - it will be installed when you close the app, or now with Restart now.';
    if (update.state === 'failed') return "It couldn't be downloaded: " + update.error;
    return '';
  }

  function paintBar(answer) {
    const bar = $('update-bar');
    offered = answer;
    const buttons = [];
    if (answer.update && answer.update.state === 'ready') {
      const restart = button('update-restart', 'Restart now', 'btn-primary');
      restart.addEventListener('click', restartNow);
      buttons.push(restart);
    }
    const later = button('update-snooze', 'Remind me next week', 'btn-quiet');
    later.addEventListener('click', snooze);
    buttons.push(later);
    bar.replaceChildren(
      el('div', { className: 'update-words' },
        el('p', { className: 'update-title', textContent: 'Version ' + answer.version + ' is available' +
          (answer.current ? ' (you have ' + answer.current + ').' : '.') }),
        answer.notes ? el('p', { className: 'update-notes', textContent: answer.notes }) : '',
        answer.auto ? el('p', { className: 'update-state', textContent: stateLine(answer.update) }) : '',
        answer.url ? linkTo(answer.url) : ''),
      el('div', { className: 'update-buttons' }, ...buttons));
    bar.hidden = false;
  }

  async function snooze() {
    const answer = await Api.call('update_snooze', offered.version);
    if (answer.error) return Status.error(answer.error);
    $('update-bar').hidden = true;
  }

  async function restartNow() {
    const answer = await Api.call('update_restart');
    if (answer.error) Status.error(answer.error);
  }

  function tellInstalled(answer) {
    if (answer.updated) Status.toast('Updated to version ' + answer.updated + '.' + (answer.updated_notes ? ' ' + answer.updated_notes : ''));
    else if (answer.update_failed) Status.toast("The update to version " + answer.update_failed + " didn't install.", 'error');
  }

  // Once after start-up; quiet when nothing is new or the service can't be reached.
  async function checkAtStart() {
    const answer = await Api.call('update_check');
    if (answer.error) return;
    tellInstalled(answer);
    if (answer.newer) paintBar(answer);
  }

  function checkWords(answer) {
    if (answer.error) return answer.error;
    if (!answer.enabled) return answer.note || 'Update checks are off: no update address is set.';
    if (answer.offline) return "The update service couldn't be reached - try again later.";
    if (answer.newer) return 'Version ' + answer.version + ' is available.';
    return 'You have the newest version.';
  }

  function build() {
    dialog = el('dialog', { id: 'updates-dialog', className: 'dialog updates-dialog', ariaLabel: 'Updates' },
      el('h2', { textContent: 'Updates' }),
      el('p', { id: 'updates-version', className: 'updates-version' }),
      el('label', { className: 'updates-auto' },
        el('input', { type: 'checkbox', id: 'updates-auto' }), ' Install updates by themselves'),
      el('p', { id: 'updates-why', className: 'updates-why' }),
      el('p', { id: 'updates-state', className: 'updates-state', role: 'status' }),
      el('p', { id: 'updates-result', className: 'updates-result', role: 'status' }),
      el('div', { className: 'dialog-buttons' }, button('updates-check', 'Check now', 'btn-primary'), button('updates-close', 'Close')));
    document.body.append(dialog);
    $('updates-close').addEventListener('click', () => dialog.close());
    $('updates-auto').addEventListener('change', async () => {
      const answer = await Api.call('update_settings_set', $('updates-auto').checked);
      if (answer.error) { $('updates-result').textContent = answer.error; return; }
      paint(answer);
    });
    $('updates-check').addEventListener('click', async () => {
      $('updates-result').textContent = 'Checking\u2026';
      const answer = await Api.call('update_check', true);
      $('updates-result').textContent = checkWords(answer);
      if (!answer.error) {
        tellInstalled(answer);
        if (answer.newer) paintBar(answer);
      }
    });
  }

  function paint(record) {
    $('updates-version').textContent = 'You have version ' + record.current + '.';
    const auto = $('updates-auto');
    auto.checked = record.possible && record.auto;
    auto.disabled = !record.possible;
    $('updates-why').textContent = record.possible ? '' : "This copy can't install updates by itself: " + record.why + '.';
    $('updates-state').textContent = stateLine(record.update);
  }

  async function open() {
    const got = await Api.call('update_settings_get');
    if (got.error) return Status.error(got.error);
    if (!dialog) build();
    paint(got);
    $('updates-result').textContent = '';
    if (!dialog.open) dialog.showModal();
  }

  function init() {
    const closeSettings = Dialogs.popover($('settings-button'), $('settings-panel'));
    $('settings-updates').addEventListener('click', () => {
      closeSettings();
      open();
    });
  }

  return { init, open, checkAtStart };
})();
