// The home screen: open a file, drop files, recent files and "Carry on reading".
'use strict';

const Home = (() => {
  const el = (id) => document.getElementById(id);
  const NO_CALL = 'Unknown action.';

  // The picker in the window; developer mode has none, so the path box instead.
  async function openFile() {
    if (!Api.hasBridge() || App.dev) {
      Tabs.showHome();
      showPathBox();
      return;
    }
    const answer = await Api.call('pick_files', 'doc', true);
    if (answer.error) {
      Status.error(answer.error);
      showPathBox();
      return;
    }
    await Opener.openMany(answer.paths || []);
  }

  function showPathBox() {
    el('path-open').hidden = false;
    el('path-input').focus();
    el('path-input').select();
  }

  function onPathSubmit(event) {
    event.preventDefault();
    const path = el('path-input').value.trim();
    if (!path) return showPathBox();
    Opener.open(path).then((opened) => {
      if (opened) el('path-input').value = '';
    });
  }

  // ---- recent files and the carry-on card

  function showRecent(recent) {
    const holder = el('recent-list');
    holder.replaceChildren();
    const entries = Array.isArray(recent) ? recent : [];
    el('recent').hidden = entries.length === 0;
    for (const item of entries) holder.append(recentItem(item));
  }

  function quietButton(label, ariaLabel, onClick) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'btn btn-quiet';
    button.textContent = label;
    button.setAttribute('aria-label', ariaLabel);
    button.addEventListener('click', onClick);
    return button;
  }

  function recentItem(item) {
    const row = document.createElement('li');
    row.className = 'recent-item';
    const open = document.createElement('button');
    open.type = 'button';
    open.className = 'recent-open';
    open.title = item.path;
    const name = document.createElement('span');
    name.className = 'recent-name';
    name.textContent = item.name;
    const where = document.createElement('span');
    where.className = 'recent-where';
    where.textContent = [item.folder, item.modified].filter(Boolean).join(' \u00b7 ');
    open.append(name, where);
    open.addEventListener('click', () => Opener.open(item.path));
    const folder = quietButton('Show in folder', 'Show in folder: ' + item.name, async () => {
      const answer = await Api.call('show_in_folder', item.path);
      if (answer.error) Status.error(answer.error);
    });
    folder.classList.add('recent-folder');
    const forget = quietButton('Remove', 'Remove ' + item.name + ' from the list', async () => {
      const answer = await Api.call('forget_recent', item.path);
      if (answer.error) return Status.error(answer.error);
      showRecent(answer.recent);
    });
    forget.classList.add('recent-forget');
    row.append(open, folder, forget);
    return row;
  }

  function showCarryOn(card) {
    const box = el('carry-on');
    box.hidden = !card;
    if (!card) return;
    el('carry-on-name').textContent = card.name;
    el('carry-on-page').textContent = card.pages ? `Page ${card.page + 1} of ${card.pages}` : `Page ${card.page + 1}`;
    box.dataset.path = card.path;
  }

  async function carryOn() {
    const path = el('carry-on').dataset.path;
    if (path) await Opener.open(path);
  }

  async function notNow() {
    el('carry-on').hidden = true;
    const answer = await Api.call('forget_carry_on');
    if (answer.error && answer.error !== NO_CALL) Status.error(answer.error);
  }

  // The lists as the app has them now; a call that doesn't exist yet just hides its part.
  async function refresh() {
    const answer = await Api.call('recent');
    if (answer.error) {
      if (answer.error !== NO_CALL) Status.error(answer.error);
      return;
    }
    showRecent(answer.recent);
    showCarryOn(answer.carry_on);
  }

  function showStartup(record) {
    if (App.dev) el('path-open').hidden = false;
    el('dev-note').hidden = !App.dev;
    showRecent(record.recent);
    showCarryOn(record.carry_on);
  }

  // ---- dropping files

  function initDrop() {
    let depth = 0;
    const zone = el('drop-zone');
    window.addEventListener('dragenter', (event) => {
      if (!hasFiles(event)) return;
      depth++;
      zone.classList.add('drop-active');
    });
    window.addEventListener('dragleave', () => {
      depth = Math.max(0, depth - 1);
      if (!depth) zone.classList.remove('drop-active');
    });
    window.addEventListener('dragover', (event) => {
      if (hasFiles(event)) event.preventDefault();  // never let the page navigate to the file
    });
    window.addEventListener('drop', (event) => {
      depth = 0;
      zone.classList.remove('drop-active');
      if (!hasFiles(event)) return;
      event.preventDefault();
      // In the window the app reads the dropped paths and calls onFilesDropped.
      if (!Api.hasBridge()) {
        Status.toast("A browser doesn't tell the page where a dropped file is - type or paste its path instead.");
        showPathBox();
      }
    });
  }

  const hasFiles = (event) => Array.from(event.dataTransfer?.types || []).includes('Files');

  function show() {
    el('home').hidden = false;
    refresh();
  }

  function hide() {
    el('home').hidden = true;
  }

  function init() {
    el('home-open').addEventListener('click', openFile);
    el('path-open').addEventListener('submit', onPathSubmit);
    el('carry-on-open').addEventListener('click', carryOn);
    el('carry-on-dismiss').addEventListener('click', notNow);
    initDrop();
  }

  return { init, show, hide, refresh, showStartup, openFile };
})();
