// Tabs across the top: Home, then one per open document with its unsaved mark and close.
'use strict';

const Tabs = (() => {
  let list = [];         // [{tab, name, dirty}] in opening order, as the app lists them
  let current = null;    // the tab id on screen, or null for the home screen
  let moves = 0;         // counts the moves between screens, so a late answer can't undo a newer one
  let openings = [];     // [{path, name, stop}] files still being made into PDF copies
  const bar = () => document.getElementById('tab-list');

  function render() {
    const holder = bar();
    holder.replaceChildren();
    for (const entry of list) holder.append(tabElement(entry));
    for (const opening of openings) holder.append(openingElement(opening));
    const home = document.getElementById('home-tab');
    home.setAttribute('aria-current', String(current === null));
    home.classList.toggle('tab-current', current === null);
    reveal(holder);
  }

  // The strip scrolls so the tab on screen is in view.
  function reveal(holder) {
    const tab = holder.querySelector('.tab-current');
    if (!tab) return;
    const strip = holder.getBoundingClientRect();
    const box = tab.getBoundingClientRect();
    if (box.left < strip.left) holder.scrollLeft -= strip.left - box.left;
    else if (box.right > strip.right) holder.scrollLeft += box.right - strip.right;
  }

  // A file still opening keeps a place in the strip, with its Stop, whatever is on screen.
  function openingElement(opening) {
    const item = document.createElement('div');
    item.className = 'tab tab-opening';
    item.dataset.opening = opening.path;
    const label = document.createElement('span');
    label.className = 'tab-label';
    label.setAttribute('role', 'status');
    const spinner = document.createElement('span');
    spinner.className = 'spinner';
    spinner.setAttribute('aria-hidden', 'true');
    const name = document.createElement('span');
    name.className = 'tab-name';
    name.textContent = 'Opening ' + opening.name + '\u2026';
    label.append(spinner, name);
    const stop = document.createElement('button');
    stop.type = 'button';
    stop.className = 'tab-close';
    stop.setAttribute('aria-label', 'Stop opening ' + opening.name);
    stop.title = 'Stop';
    stop.textContent = '\u00d7';
    stop.addEventListener('click', () => opening.stop());
    item.append(label, stop);
    return item;
  }

  function opening(path, name, stop) {
    openings.push({ path, name, stop });
    render();
  }

  function opened(path) {
    const at = openings.findIndex((o) => o.path === path);
    if (at >= 0) openings.splice(at, 1);
    render();
  }

  function tabElement(entry) {
    const item = document.createElement('div');
    item.className = 'tab' + (entry.tab === current ? ' tab-current' : '');
    item.dataset.tab = entry.tab;
    const label = document.createElement('button');
    label.type = 'button';
    label.className = 'tab-label';
    label.setAttribute('aria-current', String(entry.tab === current));
    label.title = entry.name + (entry.dirty ? ' (not saved)' : '');
    const name = document.createElement('span');
    name.className = 'tab-name';
    name.textContent = entry.name;
    label.append(name);
    if (entry.dirty) {
      const mark = document.createElement('span');
      mark.className = 'tab-dirty';
      mark.setAttribute('aria-label', 'not saved');
      mark.title = 'Changes not saved';
      label.append(mark);
    }
    label.addEventListener('click', () => show(entry.tab));
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'tab-close';
    close.setAttribute('aria-label', 'Close ' + entry.name);
    close.title = 'Close (Ctrl+W)';
    close.textContent = '\u00d7';
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      closeTab(entry.tab);
    });
    item.append(label, close);
    return item;
  }

  // The name and unsaved mark follow every DocumentInfo the app sends.
  function note(info) {
    if (!info || !info.tab) return;
    const entry = list.find((e) => e.tab === info.tab);
    if (entry) {
      entry.name = info.name;
      entry.dirty = Boolean(info.dirty);
    } else {
      list.push({ tab: info.tab, name: info.name, dirty: Boolean(info.dirty) });
    }
    render();
  }

  function setList(tabs) {
    if (!Array.isArray(tabs)) return;
    list = tabs.map((t) => ({ tab: t.tab, name: t.name, dirty: Boolean(t.dirty) }));
    render();
  }

  // The side panels, bars and modes that belong to the document on screen (null: none).
  function follow(entry) {
    Kept.follow(entry);
    CopyNote.follow(entry);
    ScanBar.follow(entry);
    Search.follow(entry);
    Contents.follow(entry);
    Notes.follow(entry);
    Comments.follow(entry);
    Focus.follow(entry);
    Markup.follow(entry);
    Bar.follow(entry);
    Items.follow(entry);
    if (entry) Bookmarks.paint();
    if (entry) Ask.reload();
    if (entry) Translate.reload();
  }

  // Puts a document's record on screen (after opening, or the answer of tab_switch).
  function present(record) {
    const entry = Docs.put(record);
    if (!entry) return;
    moves++;
    current = record.tab;
    note(record);
    Home.hide();
    Viewer.show(entry);
    Tools.refresh(entry.info);
    follow(entry);
  }

  async function show(tab) {
    if (tab === current) return;
    const move = ++moves;
    const answer = await Api.call('tab_switch', tab);
    // The person went elsewhere meanwhile (Home, another tab, a file opened): that stands.
    if (move !== moves) return;
    if (answer.error) {
      Status.error(answer.error);
      if (answer.closed) await reload();
      return;
    }
    present(answer);
    Status.set('');
  }

  function showHome() {
    moves++;
    current = null;
    render();
    Viewer.hide();
    Tools.refresh(null);
    follow(null);
    Home.show();
  }

  // Closing asks first when the document has changes that aren't saved.
  async function closeTab(tab) {
    const entry = list.find((e) => e.tab === tab);
    if (!entry) return;
    if (entry.dirty) {
      const choice = await Dialogs.ask({
        title: 'Save changes?',
        text: `You have changes to ${entry.name} that aren't saved.`,
        buttons: [
          { label: 'Cancel', value: 'cancel' },
          { label: "Don't save", value: 'discard', kind: 'danger' },
          { label: 'Save', value: 'save', kind: 'primary' },
        ],
      });
      if (!choice || choice === 'cancel') return;
      if (choice === 'save' && !(await Tools.save(tab))) return;
      // Don't save means nothing of these changes is kept for next time either.
      if (choice === 'discard' && !Status.show(await Api.doc(tab, 'kept_discard', true))) return;
    }
    const answer = await Api.doc(tab, 'close_document');
    if (answer.error && !answer.closed) {
      Status.error(answer.error);
      return;
    }
    Docs.drop(tab);
    const index = list.findIndex((e) => e.tab === tab);
    setList(Array.isArray(answer.tabs) ? answer.tabs : list.filter((e) => e.tab !== tab));
    if (tab === current) {
      const neighbour = list[Math.min(index, list.length - 1)];
      current = null;
      if (neighbour) await show(neighbour.tab);
      else showHome();
    } else {
      render();
    }
    Status.set(`Closed ${entry.name}.`);
  }

  // Ctrl+W, and Command-W from the macOS window: true when a tab was closed here;
  // false lets the window close.
  function closeKey() {
    if (current === null) return false;
    closeTab(current);
    return true;
  }

  // Ctrl+Tab and Ctrl+PageDown: the next tab, Home counted as the first; around at the ends.
  function step(delta) {
    const order = [null, ...list.map((e) => e.tab)];
    const at = order.indexOf(current);
    const next = order[(at + delta + order.length) % order.length];
    if (next === null) showHome();
    else show(next);
  }

  // The app's own list (it outlives a reload of the page in developer mode).
  // `home: false` leaves the screen as it is when there is no tab to show (files are opening).
  async function reload({ home = true } = {}) {
    const answer = await Api.call('tabs');
    if (answer.error) {
      if (!home) showHome();
      return;
    }
    setList(answer.tabs);
    const known = list.some((e) => e.tab === current);
    if (!known) current = null;
    if (current === null && answer.active) await show(answer.active);
    else if (current === null && home) showHome();
  }

  function init() {
    document.getElementById('home-tab').addEventListener('click', showHome);
    render();
  }

  return {
    init, note, present, show, showHome, closeKey, reload, step, opening, opened,
    close: closeTab,
    current: () => current,
    list: () => list,
  };
})();

window.Tabs = Tabs;
