// The Notes panel: the document's own notes box, kept by the app (never in the PDF) as it is
// typed, and the export of notes, highlights and bookmarks as Markdown or JSON.
'use strict';

const Notes = (() => {
  const el = (id) => document.getElementById(id);
  const isOpen = () => !el('notes-panel').hidden;
  const WAIT = 400;          // ms after the last key before the box is kept
  let pending = null;        // {tab, timer} of a box not yet kept
  let saving = Promise.resolve();   // the keeping under way, which an export waits for

  function keep() {
    if (pending) {
      const { tab } = pending;
      clearTimeout(pending.timer);
      pending = null;
      const text = el('notes-box').value;
      saving = saving.then(async () => Status.show(await Api.doc(tab, 'doc_notes', text)));
    }
    return saving;
  }

  function typed() {
    const tab = Tabs.current();
    if (tab === null) return;
    if (pending) clearTimeout(pending.timer);
    pending = { tab, timer: setTimeout(keep, WAIT) };
  }

  async function open() {
    const shown = Viewer.shown();
    if (!shown) return;
    el('notes-panel').hidden = false;
    el('notes-panel').dataset.ready = 'false';
    el('tool-notes').setAttribute('aria-pressed', 'true');
    const answer = await Api.doc(shown.tab, 'doc_notes');
    if (Viewer.shown() !== shown || !isOpen() || !Status.show(answer)) return;
    if (!pending) el('notes-box').value = answer.notes || '';   // never over what is being typed
    el('notes-box').disabled = !answer.remembers;
    el('notes-forgotten').hidden = Boolean(answer.remembers);
    el('notes-panel').dataset.ready = 'true';
  }

  async function close() {
    await keep();
    if (!isOpen()) return;
    el('notes-panel').hidden = true;
    el('tool-notes').setAttribute('aria-pressed', 'false');
  }

  async function exportAs(format) {
    await keep();
    const tab = Tabs.current();
    if (tab === null) return;
    const answer = await Api.doc(tab, 'export_notes', format);
    if (Status.show(answer)) el('notes-saved').textContent = answer.saved;
  }

  const toggle = () => (isOpen() ? close() : open());

  async function follow(entry) {
    await keep();
    if (entry && isOpen()) open();
    else close();
  }

  function init() {
    el('tool-notes').addEventListener('click', toggle);
    el('notes-close').addEventListener('click', close);
    el('notes-box').addEventListener('input', typed);
    el('notes-box').addEventListener('blur', keep);
    el('notes-export-md').addEventListener('click', () => exportAs('md'));
    el('notes-export-json').addEventListener('click', () => exportAs('json'));
  }

  return { init, open, close, follow };
})();
