// The page tools, undo and redo, Save and Save As, for the document on screen.
'use strict';

const Tools = (() => {
  const el = (id) => document.getElementById(id);
  let working = false;   // one change at a time, so a double click can't turn a page twice

  // Runs a document call for the tab on screen and shows its answer.
  async function change(name, args, { follow, changed = true, stay = false } = {}) {
    const tab = Tabs.current();
    if (tab === null || working) return null;
    working = true;
    try {
      const answer = await Api.doc(tab, name, ...args);
      if (!Status.show(answer)) return null;
      take(answer, { follow: typeof follow === 'function' ? follow(answer) : follow, changed, stay });
      // Only page operations move bookmarks (the app moves them with their pages).
      if (name === 'page_op') Bookmarks.changed();
      return answer;
    } finally {
      working = false;
    }
  }

  // Any answer carrying DocumentInfo updates the tab, the tools and the view.
  function take(answer, options) {
    if (!answer || !Array.isArray(answer.pages)) return;
    Docs.put(answer);
    Tabs.note(answer);
    refresh(answer);
    Viewer.update(answer, options);
    TextEdit.changed();
    Items.changed();
    if (!options || options.changed !== false) {
      Search.changed();
      Bookmarks.paint();
      Comments.changed();
    }
  }

  function pageOp(op, arg) {
    const page = Viewer.page();
    const args = arg === undefined ? [op, page] : [op, page, arg];
    const follow = {
      duplicate: () => page + 1,
      blank: () => page + 1,
    }[op];
    return change('page_op', args, { follow, changed: op !== 'extract' });
  }

  const movePage = (from, to) => change('page_op', ['move', from, to], { follow: to });
  const undo = () => change('undo', []);
  const redo = () => change('redo', []);

  // Save writes a copy beside the opened file; answers true when it was written.
  async function save(tab = Tabs.current()) {
    if (tab === null) return false;
    const answer = await Api.doc(tab, 'save');
    if (!Status.show(answer)) return false;
    if (tab === Tabs.current()) take(answer, { changed: false });
    else Tabs.note(answer);
    return true;
  }

  async function saveAs() {
    const tab = Tabs.current();
    if (tab === null) return false;
    const args = [];
    if (!Api.hasBridge() || App.dev) {
      // No window to show a save dialog: ask for the place in the page.
      const path = await askSavePath(Docs.get(tab)?.info);
      if (path === null) return false;
      args.push(path);
    }
    const answer = await Api.doc(tab, 'save_as', ...args);
    if (answer.cancelled) return false;
    if (!Status.show(answer)) return false;
    take(answer, { changed: false });
    return true;
  }

  function suggestedPath(info) {
    if (!info) return '';
    if (info.saved_to) return info.saved_to;
    const from = info.source || info.path || '';
    return from.replace(/(_edited)?\.pdf$/i, '') + '_copy.pdf';
  }

  async function askSavePath(info) {
    return Dialogs.savePath({ title: 'Save As', text: 'Type the full path of the new PDF.', value: suggestedPath(info),
      extensions: ['.pdf'] });
  }

  // Buttons follow the document on screen (none: the home screen).
  function refresh(info) {
    const has = Boolean(info);
    document.querySelectorAll('[data-needs-doc]').forEach((b) => { b.disabled = !has; });
    el('tool-undo').disabled = !(has && info.can_undo);
    el('tool-redo').disabled = !(has && info.can_redo);
    const single = has && info.pages.length < 2;
    el('tool-delete').disabled = !has || single;
    el('tool-delete').title = single ? 'A PDF needs at least one page.' : 'Delete this page';
  }

  function init() {
    const on = (id, fn) => el(id).addEventListener('click', fn);
    on('tool-open', () => Home.openFile());
    on('tool-save', () => save());
    on('tool-save-as', () => saveAs());
    on('tool-undo', undo);
    on('tool-redo', redo);
    on('tool-rotate-left', () => pageOp('rotate', -90));
    on('tool-rotate-right', () => pageOp('rotate', 90));
    on('tool-duplicate', () => pageOp('duplicate'));
    on('tool-delete', () => pageOp('delete'));
    on('tool-blank', () => pageOp('blank'));
    on('tool-extract', () => pageOp('extract'));
    refresh(null);
  }

  // A change made on the page in view with the mouse (a mark, a moved item, a filled box).
  const edit = (name, args) => change(name, args, { stay: true });

  return { init, refresh, take, pageOp, movePage, undo, redo, save, saveAs, edit };
})();
