// Words in scans: when a document with scanned pages opens, a bar above the pages offers to
// make their words selectable, shows the reading as it goes, and can stop it.
'use strict';

const ScanBar = (() => {
  const el = (id) => document.getElementById(id);
  const NEEDS_ADDON = 'Reading the words in a scan needs the free Tesseract add-on.';
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // However long drawing takes on a busy machine: the wait ends when the page shows or its tab closes.
  const firstPageDrawn = async (tab) => {
    while (Docs.get(tab)) {
      const shown = Viewer.shown();
      if (shown && shown.tab === tab && document.querySelector('.page-slot[data-page="0"][data-rendered="true"]')) return true;
      await pause(100);
    }
    return false;
  };

  // Asked once the first page is on screen, so opening is never held up by the measuring.
  async function opened(record) {
    if (!record || !record.tab || !(await firstPageDrawn(record.tab))) return;
    await ask(record.tab);
  }

  async function ask(tab) {
    const answer = await Api.doc(tab, 'scan_pages');
    const entry = Docs.get(tab);
    if (!entry || answer.error) return;
    entry.scan = { pages: answer.pages || [], engine: answer.engine || null, running: false, done: 0, total: 0 };
    if (Viewer.shown() === entry) follow(entry);
  }

  function pagesText(n) { return n === 1 ? '1 scanned page' : `${n} scanned pages`; }

  function follow(entry) {
    const scan = entry && entry.scan;
    const bar = el('scan-bar');
    bar.hidden = !scan || (!scan.running && scan.pages.length === 0);
    if (bar.hidden) return;
    const [start, install, stop] = [el('scan-start'), el('scan-install'), el('scan-stop')];
    if (scan.running) {
      el('scan-text').textContent = `Reading page ${Math.min(scan.done + 1, scan.total)} of ${scan.total}\u2026`;
    } else if (scan.engine) {
      el('scan-text').textContent = `This document has ${pagesText(scan.pages.length)}: their words can't be selected yet.`;
    } else {
      el('scan-text').textContent = NEEDS_ADDON;
    }
    start.hidden = scan.running || !scan.engine;
    install.hidden = scan.running || Boolean(scan.engine);
    stop.hidden = !scan.running;
  }

  async function start() {
    const entry = Viewer.shown();
    if (!entry || !entry.scan || entry.scan.running) return;
    const answer = await Api.doc(entry.tab, 'scan_words_start', entry.scan.pages);
    if (!Status.show(answer)) return;
    entry.scan.running = true;
    entry.scan.done = 0;
    entry.scan.total = answer.total || entry.scan.pages.length;
    follow(entry);
    watch(entry.tab);
  }

  // About once a second until the job's outcome arrives.
  async function watch(tab) {
    for (;;) {
      await pause(1000);
      const entry = Docs.get(tab);
      if (!entry || !entry.scan) return;
      const status = await Api.doc(tab, 'scan_words_status');
      if (status.error) return;
      entry.scan.done = status.done || 0;
      entry.scan.total = status.total || entry.scan.total;
      if (status.result) {
        entry.scan.running = false;
        finish(tab, status.result);
        return;
      }
      if (!status.running) {
        entry.scan.running = false;
        follow(Viewer.shown());
        return;
      }
      if (Viewer.shown() === entry) follow(entry);
    }
  }

  function finish(tab, result) {
    if (result.error) {
      Status.error(result.error);
    } else {
      if (Viewer.shown() && Viewer.shown().tab === tab) Tools.take(result);
      else Docs.put(result);
      Status.set(result.status);
    }
    ask(tab);
  }

  async function stop() {
    const entry = Viewer.shown();
    if (entry) await Api.doc(entry.tab, 'scan_words_stop');
  }

  async function install() {
    const answer = await Api.call('addon_install', 'tesseract');
    if (!Status.show(answer)) return;
    const entry = Viewer.shown();
    if (entry) ask(entry.tab);
  }

  function init() {
    el('scan-start').addEventListener('click', start);
    el('scan-stop').addEventListener('click', stop);
    el('scan-install').addEventListener('click', install);
  }

  return { init, opened, follow };
})();
