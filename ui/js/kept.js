// Kept changes: when a file opens with unsaved changes the app kept from an earlier time,
// a bar above the pages offers to put them back or throw them away.
'use strict';

const Kept = (() => {
  const el = (id) => document.getElementById(id);
  let working = false;

  // The offer comes with a newly opened file; the page holds it per tab until it is
  // answered. Opening a file that is open already only switches to it: the offer stays.
  function offer(record) {
    const entry = Docs.get(record.tab);
    if (!entry) return;
    if ('kept' in record) entry.kept = record.kept && typeof record.kept === 'object' ? record.kept : null;
    follow(entry);
  }

  function follow(entry) {
    const bar = el('kept-bar');
    const kept = entry && entry.kept;
    bar.hidden = !kept;
    if (!kept) return;
    el('kept-text').textContent = `Unsaved changes to ${kept.name} from ${kept.when} were kept.`;
  }

  async function answer(name, settle) {
    const entry = Viewer.shown();
    if (!entry || !entry.kept || working) return;
    working = true;
    try {
      const record = await Api.doc(entry.tab, name);
      if (!Status.show(record)) return;
      entry.kept = null;
      if (Viewer.shown() === entry) follow(entry);
      settle(record);
    } finally {
      working = false;
    }
  }

  // The kept document replaces the one on screen: pages, thumbnails and the unsaved mark.
  const restore = () => answer('kept_restore', (record) => Tools.take(record));
  const discard = () => answer('kept_discard', () => Status.set('The kept changes were thrown away.'));

  function init() {
    el('kept-restore').addEventListener('click', restore);
    el('kept-discard').addEventListener('click', discard);
  }

  return { init, offer, follow };
})();
