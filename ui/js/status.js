// The status line at the bottom, the progress sentence and the toasts.
'use strict';

const Status = (() => {
  const TOAST_MS = 4000;
  const ERROR_TOAST_MS = 7000;
  const el = (id) => document.getElementById(id);

  function set(sentence) {
    busy(false);
    el('status-text').textContent = sentence || '';
  }

  // A sentence beside the work under way, which goes on.
  function tell(sentence) {
    el('status-text').textContent = sentence || '';
  }

  // A sentence of work under way; it stays until the next status or `done`. With `stop`, a
  // Stop button beside it runs that.
  function busy(sentence, stop = null) {
    const line = el('status-progress');
    line.hidden = !sentence;
    el('status-progress-text').textContent = sentence || '';
    el('status-stop').hidden = !(sentence && stop);
    el('status-stop').onclick = sentence && stop ? stop : null;
  }

  // Sentences true only while a mode lasts (a tool taken up, Edit text on), by mode.
  const modes = new Map();

  function mode(name, sentence) {
    set(sentence);
    modes.set(name, sentence);
  }

  // The mode has ended: its sentence goes, unless a newer one has taken its place.
  function modeOver(name) {
    const sentence = modes.get(name);
    modes.delete(name);
    if (sentence && el('status-text').textContent === sentence) tell('');
  }

  // Answers a function that takes the toast away before its time.
  function toast(sentence, kind = 'info') {
    if (!sentence) return () => {};
    const box = document.createElement('div');
    box.className = 'toast toast-' + kind;
    box.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    box.textContent = String(sentence);
    el('toasts').append(box);
    setTimeout(() => box.classList.add('toast-leaving'), kind === 'error' ? ERROR_TOAST_MS : TOAST_MS);
    box.addEventListener('transitionend', () => box.remove());
    box.addEventListener('click', () => box.remove());
    return () => box.remove();
  }

  // Shows the answer of a call the person asked for: its error, else its status.
  // Answers true when the record is not an error.
  function show(record) {
    if (record.error) {
      error(record.error);
      return false;
    }
    if (typeof record.status === 'string' && record.status) set(record.status);
    else busy(false);
    return true;
  }

  function error(sentence) {
    set(sentence);
    toast(sentence, 'error');
  }

  return { set, tell, busy, mode, modeOver, toast, show, error };
})();

// Callbacks the application runs in the page.
// The app's progress sentence; the same sentence the page shows already keeps its Stop.
window.progress = (sentence) => {
  const text = String(sentence || '');
  const shown = document.getElementById('status-progress-text').textContent;
  if (text && text === shown && !document.getElementById('status-stop').hidden) return;
  Status.busy(text);
};
window.toast = (sentence) => Status.toast(String(sentence || ''));
