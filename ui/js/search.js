// Search in the document on screen: the search box with its options, the hits listed by
// page, and the current hit marked on its page.
'use strict';

const Search = (() => {
  const MAX_HITS = 2000;    // the app answers at most this many
  const el = (id) => document.getElementById(id);

  let tab = null;           // the tab the hits belong to
  let asked = null;         // {text, match_case, whole_words} of the hits shown
  let hits = [];
  let unsearched = [];      // pages whose text took too long to read
  let current = -1;
  let items = [];           // the list's button per hit
  let searches = 0;         // searches asked for, so a stopped one knows whether another runs

  const isOpen = () => !el('search-panel').hidden;

  function wanted() {
    return {
      text: el('search-input').value,
      match_case: el('search-case').checked,
      whole_words: el('search-words').checked,
    };
  }

  const sameAsk = (a, b) => a && b && a.text === b.text && a.match_case === b.match_case && a.whole_words === b.whole_words;

  function open() {
    const entry = Viewer.shown();
    if (!entry) return;
    Focus.leave();
    Contents.close();
    el('search-panel').hidden = false;
    el('tool-search').setAttribute('aria-pressed', 'true');
    const input = el('search-input');
    input.focus();
    input.select();
  }

  function close() {
    if (!isOpen()) return;
    const entry = Viewer.shown();
    if (entry) Api.doc(entry.tab, 'search', '');  // stops a search still running
    el('search-panel').hidden = true;
    el('tool-search').setAttribute('aria-pressed', 'false');
    unmark();
    el('pages').focus();
  }

  const toggle = () => (isOpen() ? close() : open());

  // ---- asking

  // `stay`: a search run again after a change keeps the view where it is.
  async function run(ask = wanted(), stay = false) {
    const entry = Viewer.shown();
    if (!entry) return;
    if (!ask.text.trim()) {
      forget();
      say('Type a word to look for.');
      return;
    }
    const options = { match_case: ask.match_case, whole_words: ask.whole_words };
    Status.busy('Searching\u2026');
    const mine = ++searches;
    const answer = await Api.doc(entry.tab, 'search', ask.text, options);
    if (answer.cancelled) {  // a newer search, or closing the box, stopped it
      if (mine === searches) Status.busy(false);
      return;
    }
    if (Viewer.shown() !== entry) return;
    if (!Status.show(answer)) return;
    tab = entry.tab;
    asked = ask;
    const was = current;
    hits = Array.isArray(answer.hits) ? answer.hits : [];
    unsearched = Array.isArray(answer.unsearched) ? answer.unsearched : [];
    list();
    if (!hits.length) return;
    if (stay && was >= 0) go(Math.min(was, hits.length - 1), false);
    else if (!stay) go(0);
  }

  // Enter searches when the words or options changed, and otherwise steps through the hits.
  function enter(back) {
    if (!sameAsk(asked, wanted()) || tab !== Tabs.current()) return run();
    step(back ? -1 : 1);
  }

  function step(by) {
    if (!isOpen()) open();
    if (!hits.length) return;
    go((current + by + hits.length) % hits.length);
  }

  // ---- the list

  function summary() {
    if (!hits.length) return 'No matches.';
    if (hits.length >= MAX_HITS) return `Only the first ${MAX_HITS.toLocaleString('en')} matches are shown.`;
    const pages = new Set(hits.map((h) => h.page)).size;
    const matches = hits.length === 1 ? '1 match' : `${hits.length} matches`;
    return `${matches} on ${pages === 1 ? '1 page' : pages + ' pages'}.`;
  }

  const say = (sentence) => { el('search-summary').textContent = sentence; };

  function hitItem(hit, index) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'search-hit-item';
    button.dataset.hit = String(index);
    const s = hit.snippet;
    if (s) {
      const match = document.createElement('b');
      match.textContent = s.match;
      button.append(s.before, match, s.after);
    } else {
      button.textContent = `Page ${hit.page + 1}`;
    }
    button.addEventListener('click', () => go(index));
    return button;
  }

  function list() {
    const holder = el('search-hits');
    holder.replaceChildren();
    items = [];
    let group = null;
    hits.forEach((hit, i) => {
      if (!group || group.dataset.page !== String(hit.page)) {
        group = document.createElement('section');
        group.className = 'search-group';
        group.dataset.page = String(hit.page);
        const heading = document.createElement('h3');
        heading.textContent = `Page ${hit.page + 1}`;
        group.append(heading);
        holder.append(group);
      }
      const item = hitItem(hit, i);
      items.push(item);
      group.append(item);
    });
    for (const page of unsearched) {
      const line = document.createElement('p');
      line.className = 'search-unsearched';
      line.textContent = `Page ${page + 1} couldn't be searched - it may be damaged.`;
      holder.append(line);
    }
    current = -1;
    say(summary());
    unmark();
  }

  // ---- the current hit

  function go(index, scroll = true) {
    const hit = hits[index];
    if (!hit) return;
    current = index;
    items.forEach((item, i) => item.classList.toggle('search-hit-current', i === index));
    items[index].scrollIntoView({ block: 'nearest' });
    const rects = Array.isArray(hit.rects) && hit.rects.length ? hit.rects : [hit.rect];
    if (scroll) Viewer.reveal(hit.page, Math.min(...rects.map((r) => r[1])), 0.3);
    mark(hit.page, rects);
    el('search-place').textContent = `${index + 1} of ${hits.length}`;
  }

  // Boxes as shares of the page, so they follow any zoom.
  function mark(index, rects) {
    unmark();
    const slot = Viewer.slot(index);
    const page = Viewer.shown()?.info.pages[index];
    if (!slot || !page) return;
    const layer = document.createElement('div');
    layer.className = 'search-layer';
    for (const rect of rects) {
      const box = document.createElement('div');
      box.className = 'search-box';
      Viewer.place(box, rect, page);
      layer.append(box);
    }
    slot.append(layer);
  }

  function unmark() {
    document.querySelectorAll('.search-layer').forEach((layer) => layer.remove());
    el('search-place').textContent = '';
  }

  function forget() {
    tab = null;
    asked = null;
    hits = [];
    unsearched = [];
    items = [];
    current = -1;
    el('search-hits').replaceChildren();
    say('');
    unmark();
  }

  // ---- following the document

  // Another document on screen (or none): its hits are not these.
  function follow(entry) {
    if (entry && entry.tab === tab) return;
    forget();
    close();
  }

  // The document changed: the hits may have moved, so the search runs again.
  function changed() {
    if (!asked || tab !== Tabs.current()) return;
    const again = asked;
    asked = null;
    if (isOpen()) run(again, true);
    else forget();
  }

  function init() {
    el('tool-search').addEventListener('click', toggle);
    el('search-close').addEventListener('click', close);
    el('search-prev').addEventListener('click', () => step(-1));
    el('search-next').addEventListener('click', () => step(1));
    el('search-form').addEventListener('submit', (event) => event.preventDefault());
    el('search-input').addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      enter(event.shiftKey);
    });
  }

  return { init, open, close, isOpen, step, follow, changed };
})();
