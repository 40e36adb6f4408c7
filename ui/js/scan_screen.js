// "Scan a paper document": the tray of page pictures (turn, delete, drag to reorder), pages
// from a scanner, the clean-up, paper and folder choices, and Make PDF with Open. While the
// screen is shown it asks scan_status about once a second. Pages not yet in a PDF are never
// thrown away unasked: Back keeps them for the next visit, or discards them when told to.
// The phone's section (#scan-phone) hears 'scan-status' events with each status.
'use strict';

const ScanScreen = (() => {
  const el = (id) => document.getElementById(id);
  const POLL_MS = 1000;
  const PAPER_NAMES = { a4: 'A4', letter: 'Letter' };
  const SCANNER_WORDS = { running: 'Scanning\u2026', done: 'Page added.', cancelled: 'The scan was cancelled.' };
  let open = false;
  let timer = null;
  let thumbs = new Map();  // key -> data URL
  let pages = [];          // the tray's page info, in order
  let drawnKeys = '';
  let statusAsked = 0;     // the newest tray status asked for: an older one that comes late is dropped
  let folder = '';
  let made = null;         // the last PDF made: {path, status}
  let madeKeys = '';       // the tray's keys when that PDF was made

  function make(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(label, title, onClick) {
    const b = make('button', 'btn btn-quiet', label);
    b.type = 'button';
    b.title = title;
    b.setAttribute('aria-label', title);
    b.addEventListener('click', onClick);
    return b;
  }

  const visible = () => open && !el('home').hidden;

  // ---- opening and leaving

  const pagesWord = (n) => (n === 1 ? '1 page' : `${n} pages`);
  const trayKeys = () => pages.map((p) => p.key).join(' ');

  // A tray kept from the last visit carries on, unless the person starts anew. Answers
  // whether to keep it, or null when the person changed their mind.
  async function keepTray() {
    const kept = await Api.call('scan_status', []);
    const count = kept.error ? 0 : kept.pages.length;
    if (!count) return false;
    return Dialogs.ask({
      title: 'Pages in the tray',
      text: `${pagesWord(count)} from your last scan ${count === 1 ? 'is' : 'are'} still in the tray. A new scan throws ${count === 1 ? 'it' : 'them'} away.`,
      buttons: [
        { label: 'Carry on', value: true, kind: 'primary' },
        { label: `Discard ${pagesWord(count)} and start anew`, value: false, kind: 'danger' },
      ],
    });
  }

  async function show() {
    const keep = await keepTray();
    if (keep === null) return;
    const answer = await Api.call('scan_start', keep);
    if (answer.error) return Status.error(answer.error);
    open = true;
    statusAsked++;  // nothing of a visit before counts
    thumbs = new Map();
    pages = [];
    drawnKeys = null;
    made = null;
    madeKeys = '';
    folder = (keep && folder) || answer.folder || '';  // a folder chosen for the kept pages stays
    el('scan-paper').options[0].textContent = `Auto (${PAPER_NAMES[answer.paper] || 'A4'})`;
    el('scan-folder').textContent = folder;
    el('scan-folder').title = folder;
    showScanner({ state: 'idle', error: null });
    showMade();
    el('home-main').hidden = true;
    el('scan-screen').hidden = false;
    el('scan-title').focus();
    document.dispatchEvent(new CustomEvent('scan-screen', { detail: { open: true } }));
    draw();
    poll();
  }

  // Answers whether to keep the tray, or null to stay on the screen.
  async function keepOnLeaving() {
    if (!pages.length || (made && madeKeys === trayKeys())) return false;
    const count = pages.length;
    return Dialogs.ask({
      title: 'Leave the scan?',
      text: `${pagesWord(count)} in the tray ${count === 1 ? "isn't" : "aren't"} in a PDF yet.`,
      buttons: [
        { label: 'Keep for later', value: true, kind: 'primary' },
        { label: `Discard ${pagesWord(count)}`, value: false, kind: 'danger' },
        { label: 'Stay', value: null },
      ],
    });
  }

  async function leave() {
    const keep = await keepOnLeaving();
    if (keep === null || !open) return;
    open = false;
    clearTimeout(timer);
    el('scan-screen').hidden = true;
    el('home-main').hidden = false;
    document.dispatchEvent(new CustomEvent('scan-screen', { detail: { open: false } }));
    // Nobody watches the phone link while the screen is away.
    const answer = await Api.call(keep ? 'scan_phone_stop' : 'scan_stop');
    if (answer.error) Status.error(answer.error);
  }

  // ---- the status

  async function poll() {
    clearTimeout(timer);
    if (!open) return;
    if (visible()) await refresh();
    if (open) timer = setTimeout(poll, POLL_MS);
  }

  async function refresh() {
    const asked = ++statusAsked;
    const answer = await Api.call('scan_status', [...thumbs.keys()]);
    if (!open || asked !== statusAsked) return;
    if (answer.error) return Status.error(answer.error);
    take(answer);
  }

  function take(status) {
    for (const page of status.pages) if (page.thumb) thumbs.set(page.key, page.thumb);
    pages = status.pages;
    draw();
    if (status.scanner.state !== 'idle') showScanner(status.scanner);
    el('scan-notice').hidden = !status.notice;
    el('scan-notice').textContent = status.notice || '';
    document.dispatchEvent(new CustomEvent('scan-status', { detail: status }));
  }

  function showScanner(scanner) {
    const line = el('scan-device-state');
    line.dataset.state = scanner.state;
    line.textContent = scanner.error || SCANNER_WORDS[scanner.state] || '';
    el('scan-device-button').disabled = scanner.state === 'running';
  }

  // ---- the tray

  function draw() {
    const keys = pages.map((p) => p.key + (thumbs.has(p.key) ? '+' : '')).join(' ');
    if (keys === drawnKeys) return;
    drawnKeys = keys;
    el('scan-empty').hidden = pages.length > 0;
    el('scan-pages').replaceChildren(...pages.map(pageItem));
    el('scan-make').disabled = pages.length === 0;
  }

  function pageItem(page, index) {
    const item = make('li', 'scan-page');
    item.dataset.id = page.id;
    item.dataset.rot = page.rot;
    item.dataset.landscape = page.landscape;
    item.draggable = true;
    const picture = make('div', 'scan-thumb');
    const thumb = thumbs.get(page.key);
    if (thumb) {
      const img = make('img');
      img.src = thumb;
      img.alt = `Page ${index + 1}`;
      picture.append(img);
    }
    const bar = make('div', 'scan-page-bar');
    bar.append(make('span', 'scan-page-number', String(index + 1)),
      button('\u27f3', `Turn page ${index + 1}`, () => act('rotate', page.id, 90)),
      button('\u2715', `Delete page ${index + 1}`, () => act('delete', page.id)));
    item.append(picture, bar);
    item.addEventListener('dragstart', (e) => {
      e.dataTransfer.setData('text/plain', page.id);
      e.dataTransfer.effectAllowed = 'move';
      item.classList.add('scan-dragging');
    });
    item.addEventListener('dragend', () => item.classList.remove('scan-dragging'));
    item.addEventListener('dragover', (e) => e.preventDefault());
    item.addEventListener('drop', (e) => {
      e.preventDefault();
      const moved = e.dataTransfer.getData('text/plain');
      if (moved && moved !== page.id) act('move', moved, index);
    });
    return item;
  }

  async function act(op, id, arg) {
    const asked = ++statusAsked;
    const answer = await Api.call('scan_page', op, id, arg ?? null);
    if (answer.error) return Status.error(answer.error);
    if (asked === statusAsked) take(answer);
    refresh();  // a turned page has a new key: its thumbnail comes with the next status
  }

  // ---- the scanner

  async function scanPage() {
    statusAsked++;  // a status asked for before the scan began says nothing of it
    showScanner({ state: 'running', error: null });
    const answer = await Api.call('scan_device');
    if (answer.error) return showScanner({ state: 'error', error: answer.error });
    poll();
  }

  // ---- the PDF

  async function pickFolder() {
    const answer = await Api.call('pick_folder');
    if (answer.error) return Status.error(answer.error);
    if (!answer.path) return;
    folder = answer.path;
    el('scan-folder').textContent = folder;
    el('scan-folder').title = folder;
  }

  function showMade(error) {
    el('scan-result').textContent = error || (made ? made.status : '');
    el('scan-result').classList.toggle('scan-result-error', Boolean(error));
    el('scan-open').hidden = !made || Boolean(error);
  }

  async function makePdf() {
    const go = el('scan-make');
    go.disabled = true;
    el('scan-result').textContent = 'Making the PDF\u2026';
    el('scan-open').hidden = true;
    const answer = await Api.call('scan_make_pdf', {
      clean: el('scan-clean').checked, paper: el('scan-paper').value, folder,
    });
    go.disabled = pages.length === 0;
    if (answer.error) {
      made = null;
      return showMade(answer.error);
    }
    made = answer;
    madeKeys = trayKeys();
    showMade();
  }

  function init() {
    el('home-scan').addEventListener('click', show);
    el('scan-back').addEventListener('click', leave);
    el('scan-device-button').addEventListener('click', scanPage);
    el('scan-folder-pick').addEventListener('click', pickFolder);
    el('scan-make').addEventListener('click', makePdf);
    el('scan-open').addEventListener('click', () => made && Opener.open(made.path));
  }

  document.addEventListener('DOMContentLoaded', init);
  return { show, leave, refresh };
})();
