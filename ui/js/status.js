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

  // The busy line shown or, while a dialog waits for the person, put aside.
  let current = null;
  let aside = false;

  // A sentence of work under way; it stays until the next status or `done`. With `stop`, a
  // Stop button beside it runs that.
  function busy(sentence, stop = null) {
    current = sentence ? { sentence, stop } : null;
    aside = false;
    draw();
  }

  function draw() {
    const sentence = current && !aside ? current.sentence : '';
    const stop = current && !aside ? current.stop : null;
    const line = el('status-progress');
    line.hidden = !sentence;
    el('status-progress-text').textContent = current ? current.sentence : '';
    el('status-stop').hidden = !(sentence && stop);
    el('status-stop').onclick = sentence && stop ? stop : null;
  }

  // The app's progress sentence: the same sentence as the one under way keeps its Stop.
  function progress(sentence) {
    if (!(sentence && current && current.sentence === sentence)) busy(sentence);
  }

  // While a dialog waits for the person nothing is under way: the busy line steps aside, and
  // comes back with the answer unless another sentence has taken its place. Answers the release.
  function hold() {
    if (!current || aside) return () => {};
    const held = current;
    aside = true;
    draw();
    return () => {
      if (current !== held || !aside) return;
      aside = false;
      draw();
    };
  }

  // The window's own dialogs (file choosers, questions) opening and closing.
  const releases = [];
  const asking = (open) => (open ? releases.push(hold()) : releases.pop()?.());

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

  return { set, tell, busy, progress, hold, asking, mode, modeOver, toast, show, error };
})();

// Callbacks the application runs in the page.
window.progress = (sentence) => Status.progress(String(sentence || ''));
window.toast = (sentence) => Status.toast(String(sentence || ''));
window.asking = (open) => Status.asking(Boolean(open));
