// The page view: one slot per page, drawn only when it comes near the screen, at the
// screen's pixel ratio; zoom, fit and the page number.
'use strict';

const Viewer = (() => {
  const POINT_PX = 96 / 72;   // at 100% one PDF point is 4/3 CSS pixels
  const PAD = 24;             // room around the pages, CSS pixels
  const MIN_SCALE = 0.1;
  const MAX_SCALE = 6;
  const SETTLE_MS = 90;       // pages that only flash past while scrolling are not drawn
  const MAX_RENDERS = 3;      // renders in flight at once
  const REMEMBER_MS = 800;
  const GAP = 16;             // between pages, as the page stack's CSS has it

  let entry = null;           // Docs entry on screen
  let slots = [];             // per page: {el, img, note, near, key}; img and note only while drawn
  let inFlight = 0;
  let settleTimer = 0;
  let rememberTimer = 0;
  let scrollFrame = 0;
  let observer = null;
  let turn = null;            // a page turn waiting for its page's picture: {entry, index}
  let stripDue = null;        // the document whose thumbnails wait for its page in view
  const el = (id) => document.getElementById(id);
  const scroller = () => el('pages');

  // ---- scale and fit

  const pixelRatio = () => window.devicePixelRatio || 1;
  const clampScale = (s) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));

  function fitScale(fit) {
    const pages = entry.info.pages;
    const box = scroller();
    const width = Math.max(100, box.clientWidth - 2 * PAD);
    const widest = Math.max(1, ...pages.map((p) => p.w));
    const across = entry.view.spread ? 2 : 1;
    const byWidth = (width - (across - 1) * GAP) / (across * widest * POINT_PX);
    if (fit !== 'page') return byWidth;
    const page = pages[entry.view.page] || pages[0];
    const height = Math.max(100, box.clientHeight - 2 * PAD);
    return Math.min(byWidth, height / (Math.max(1, page.h) * POINT_PX));
  }

  function startView(memory) {
    const fit = memory.fit === undefined ? 'width' : memory.fit;
    const zoom = typeof memory.zoom === 'number' && memory.zoom > 0 ? memory.zoom : 1;
    const page = Number.isInteger(memory.page) ? memory.page : 0;
    return {
      fit: fit === 'width' || fit === 'page' ? fit : null, scale: clampScale(zoom), page, spread: memory.spread === true,
    };
  }

  // The zoom handed to render_page: device pixels per PDF point.
  const renderZoom = () => Math.round(entry.view.scale * POINT_PX * pixelRatio() * 1000) / 1000;
  const slotKey = () => entry.generation + '@' + renderZoom();

  // ---- slots

  function makeSlot(index) {
    const slotEl = document.createElement('div');
    slotEl.className = 'page-slot';
    slotEl.dataset.page = String(index);
    const slot = { el: slotEl, img: null, note: null, near: false, key: null, dims: '' };
    observer.observe(slotEl);
    return slot;
  }

  // A long document's far pages are bare slots of their size: the page holds only the
  // pictures near the view, so every change of style or layout stays as cheap as a short one's.
  function pictureOf(slot) {
    if (!slot.img) {
      slot.img = document.createElement('img');
      slot.img.alt = 'Page ' + (Number(slot.el.dataset.page) + 1);
      slot.img.decoding = 'async';
      slot.img.draggable = false;
      slot.el.prepend(slot.img);
    }
    return slot.img;
  }

  function noteOf(slot) {
    if (!slot.note) {
      slot.note = document.createElement('p');
      slot.note.className = 'page-note';
      pictureOf(slot).after(slot.note);
    }
    return slot.note;
  }

  // Matches the slots to the document's pages; a slot whose page changed shape is cleared.
  function layout() {
    const pages = entry.info.pages;
    const holder = el('page-stack');
    while (slots.length > pages.length) {
      const gone = slots.pop();
      observer.unobserve(gone.el);
      gone.el.remove();
    }
    const added = document.createDocumentFragment();  // a long file's slots go in at once
    while (slots.length < pages.length) {
      const slot = makeSlot(slots.length);
      slots.push(slot);
      added.append(slot.el);
    }
    holder.append(added);
    holder.classList.toggle('spread', entry.view.spread);
    el('spread').setAttribute('aria-pressed', String(entry.view.spread));
    const px = entry.view.scale * POINT_PX;
    // The usual page size is the stack's; only pages of another size carry their own, so
    // the many alike share one computed style and a change of style passes over them quickly.
    const usual = usualSize(pages);
    const width = (p) => Math.round(p.w * px) + 'px';
    const height = (p) => Math.round(p.h * px) + 'px';
    holder.style.setProperty('--page-w', width(usual));
    holder.style.setProperty('--page-h', height(usual));
    pages.forEach((p, i) => {
      const slot = slots[i];
      const dims = p.w + 'x' + p.h;
      if (slot.dims && slot.dims !== dims) clear(slot);
      slot.dims = dims;
      const alike = p.w === usual.w && p.h === usual.h;
      slot.el.style.width = alike ? '' : width(p);
      slot.el.style.height = alike ? '' : height(p);
    });
    el('zoom-level').textContent = Math.round(entry.view.scale * 100) + '%';
    el('page-count').textContent = String(pages.length);
    el('page-number').max = String(pages.length);
  }

  function usualSize(pages) {
    const counts = new Map();
    let best = pages[0] || { w: 0, h: 0 };
    for (const p of pages) {
      const key = p.w + 'x' + p.h;
      const n = (counts.get(key) || 0) + 1;
      counts.set(key, n);
      if (n > (counts.get(best.w + 'x' + best.h) || 0)) best = p;
    }
    return best;
  }

  function clear(slot) {
    slot.img?.remove();
    slot.note?.remove();
    slot.img = slot.note = null;
    slot.key = null;
    slot.el.dataset.rendered = 'false';
  }

  // ---- drawing

  function onIntersect(changes) {
    if (!entry) return;
    for (const change of changes) {
      const slot = slots[Number(change.target.dataset.page)];
      if (!slot) continue;
      slot.near = change.isIntersecting;
      // Far pages give their pictures back, so a long document stays light.
      if (!wanted(Number(change.target.dataset.page))) clear(slot);
    }
    clearTimeout(settleTimer);
    settleTimer = setTimeout(pump, SETTLE_MS);
  }

  // The pages worth a picture: those near the screen, the page in view and the one after it
  // (drawn ahead, so turning to it is instant), and the page a turn waits for.
  function wanted(index) {
    const page = entry.view.page;
    return Boolean(slots[index]) && (slots[index].near || index === page || index === page + 1 || (turn !== null && turn.index === index));
  }

  // Pages wanted only as the page in view (or the one after it) give their pictures back
  // once they aren't.
  function letGo(indexes) {
    for (const i of indexes) if (slots[i] && !wanted(i)) clear(slots[i]);
  }

  // The page a turn waits for, then the page in view, the one after it, and the nearest of the rest.
  function nextWanted() {
    const key = slotKey();
    const page = entry.view.page;
    const undrawn = (i) => slots[i] && slots[i].key !== key && slots[i].busy !== key;
    const first = [turn && turn.entry === entry ? turn.index : -1, page, page + 1].find(undrawn);
    if (first !== undefined) return first;
    let best = null;
    slots.forEach((slot, i) => {
      if (!slot.near || !undrawn(i)) return;
      if (best === null || Math.abs(i - page) < Math.abs(best - page)) best = i;
    });
    return best;
  }

  function pump() {
    if (!entry) return;
    while (inFlight < MAX_RENDERS) {
      const index = nextWanted();
      if (index === null) return;
      draw(index);
    }
  }

  async function draw(index) {
    const slot = slots[index];
    const key = slotKey();
    const shown = entry;
    slot.busy = key;
    inFlight++;
    try {
      const answer = await Api.doc(shown.tab, 'render_page', index, renderZoom());
      if (entry !== shown || slots[index] !== slot || slotKey() !== key || !wanted(index)) return;
      if (answer.error) {
        noteOf(slot).textContent = answer.error;
        slot.key = key;
        landTurn(index);
        stripAfterPage();
        return;
      }
      if (slot.note) slot.note.textContent = '';
      const img = pictureOf(slot);
      // The page the person waits for shows with its picture in the same frame; the others
      // are decoded aside, so scrolling past them stays smooth.
      img.decoding = index === entry.view.page || (turn !== null && turn.index === index) ? 'sync' : 'async';
      img.onload = () => {
        if (slot.img !== img) return;   // let go meanwhile
        slot.el.dataset.rendered = 'true';
        landTurn(index);
        stripAfterPage();
      };
      img.src = answer.src;
      slot.key = key;
    } finally {
      if (slot.busy === key) slot.busy = null;
      inFlight--;
      pump();
      if (pageReady()) Thumbs.wake();
    }
  }

  // The thumbnails (a long strip to lay out) come once the page in view is drawn and painted,
  // after the other pages' sizes when the open left them for later.
  function stripAfterPage() {
    if (!entry || stripDue !== entry || !pageReady()) return;  // no document on screen: nothing to follow
    const due = stripDue;
    stripDue = null;
    requestAnimationFrame(() => setTimeout(async () => {
      if (entry !== due) return;
      await takeSizes(due);
      if (entry !== due) return;
      Thumbs.show(due);
      Bookmarks.paint();  // the strip is new: its bookmarked pages are marked again
    }));
  }

  // Until now every page was laid out at page 1's size.
  async function takeSizes(due) {
    if (!due.sizesDue) return;
    const answer = await Api.doc(due.tab, 'page_sizes');
    if (answer.error || !Docs.sized(due, answer) || entry !== due) return;
    if (entry.view.fit) entry.view.scale = clampScale(fitScale(entry.view.fit));
    // Someone already scrolling stays where they are: the page under their eyes, not the
    // one the last scroll frame noted.
    if (turn) layout();
    else layoutKeeping(pageAtView());
    pump();
  }

  // Whether the page in view is drawn: the thumbnails wait for it, so it comes first.
  function pageReady() {
    const slot = entry && slots[entry.view.page];
    return !slot || slot.key === slotKey();
  }

  // ---- page on screen

  function pageAtView() {
    const box = scroller();
    const line = box.scrollTop + box.clientHeight * 0.35;
    let lo = 0;
    let hi = slots.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const s = slots[mid].el;
      if (s.offsetTop + s.offsetHeight < line) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  function onScroll() {
    if (scrollFrame || !entry || turn) return;
    scrollFrame = requestAnimationFrame(() => {
      scrollFrame = 0;
      if (!entry || !slots.length || turn) return;  // a turn begun since holds the page
      setPage(pageAtView());
    });
  }

  // The page in view. Its number goes in the box unless the page stays and the person is
  // typing another there: a late re-layout must not undo what they typed.
  function setPage(index) {
    const box = el('page-number');
    if (index === entry.view.page && (box.value === String(index + 1) || document.activeElement === box)) return;
    const before = entry.view.page;
    entry.view.page = index;
    letGo([before, before + 1]);
    box.value = String(index + 1);
    Thumbs.mark(index);
    Bookmarks.pageShown(index);
    rememberSoon();
  }

  function goTo(index, smooth = false) {
    if (!entry || !slots.length) return;
    turn = null;
    const i = Math.min(slots.length - 1, Math.max(0, index));
    scroller().scrollTo({ top: slots[i].el.offsetTop - PAD / 2, behavior: smooth ? 'smooth' : 'auto' });
    setPage(i);
  }

  // A page turn (keys, the page number, a thumbnail): the pages on screen stay until the new
  // page's picture is ready, then the view goes there; its number shows at once.
  function turnTo(index) {
    if (!entry || !slots.length) return;
    const i = Math.min(slots.length - 1, Math.max(0, index));
    if (slots[i].el.dataset.rendered === 'true' && slots[i].key === slotKey()) return goTo(i);
    turn = { entry, index: i };
    setPage(i);
    pump();
  }

  function landTurn(index) {
    if (turn && turn.entry === entry && turn.index === index) goTo(index);
  }

  // The person scrolls or clicks the pages: a turn still waiting gives way.
  function dropTurn() {
    if (!turn || !entry) return;
    const waited = turn.index;
    turn = null;
    setPage(pageAtView());
    letGo([waited]);
    pump();
  }

  // Scrolls to a spot given in display points at zoom 1: `y` lands at `share` of the
  // view's height (0: its top edge, with the usual margin).
  function reveal(index, y, share = 0) {
    if (!entry || !slots[index]) return;
    turn = null;
    const box = scroller();
    const spot = slots[index].el.offsetTop + y * entry.view.scale * POINT_PX;
    const top = share ? spot - box.clientHeight * share : spot - PAD / 2;
    box.scrollTo({ top, behavior: 'auto' });
    setPage(index);
  }

  // The app keeps each document's place (when it can), for next time and "Carry on reading".
  function rememberSoon() {
    clearTimeout(rememberTimer);
    const shown = entry;
    rememberTimer = setTimeout(() => {
      const { page, scale, fit, spread } = shown.view;
      Api.doc(shown.tab, 'doc_remember', { page, zoom: scale, fit, spread });
    }, REMEMBER_MS);
  }

  // ---- zoom

  // Lays the pages out anew with the given page kept at the same spot on screen.
  function layoutKeeping(index) {
    const box = scroller();
    const slot = slots[index];
    const within = slot ? (box.scrollTop - slot.el.offsetTop) / Math.max(1, slot.el.offsetHeight) : 0;
    layout();
    if (slot) box.scrollTop = slot.el.offsetTop + within * slot.el.offsetHeight;
  }

  function setScale(scale, fit) {
    if (!entry) return;
    entry.view.fit = fit;
    entry.view.scale = clampScale(scale);
    layoutKeeping(entry.view.page);
    markFit();
    rememberSoon();
    pump();
  }

  const zoomBy = (factor) => entry && setScale(entry.view.scale * factor, null);
  const fit = (how) => entry && setScale(fitScale(how), how);
  // Ctrl+0: the actual size, or the page's width when it is at the actual size already.
  const actualSize = () => entry && setScale(1, null);
  const actualOrFit = () => entry && (entry.view.fit === null && entry.view.scale === 1 ? fit('width') : setScale(1, null));

  // Ctrl+G, or a click on the page number: the number is chosen, ready to be typed over.
  function askPage() {
    if (!entry) return;
    el('page-number').focus();
    el('page-number').select();
  }

  function markFit() {
    el('fit-width').setAttribute('aria-pressed', String(entry.view.fit === 'width'));
    el('fit-page').setAttribute('aria-pressed', String(entry.view.fit === 'page'));
  }

  // Two pages side by side, or one under the other; the page on screen stays there.
  function toggleSpread() {
    if (!entry) return;
    const page = entry.view.page;
    entry.view.spread = !entry.view.spread;
    if (entry.view.fit) entry.view.scale = clampScale(fitScale(entry.view.fit));
    layout();
    goTo(page);
    rememberSoon();
    pump();
  }

  function refit() {
    if (entry && entry.view.fit) setScale(fitScale(entry.view.fit), entry.view.fit);
  }

  // ---- showing a document

  function reset() {
    turn = null;
    stripDue = null;
    for (const slot of slots) observer.unobserve(slot.el);
    slots = [];
    el('page-stack').replaceChildren();
  }

  function show(docEntry) {
    if (entry === docEntry) return update(docEntry.info);
    reset();
    entry = docEntry;
    if (!entry.view) entry.view = startView(entry.memory || {});
    el('docview').hidden = false;
    if (entry.view.fit) entry.view.scale = clampScale(fitScale(entry.view.fit));
    layout();
    markFit();
    Thumbs.hide();
    stripDue = entry;
    // The page in view is asked for before the long stack is laid out for the scroll to it.
    pump();
    goTo(entry.view.page);
    pump();
  }

  // A new DocumentInfo for the document on screen: pages may have changed. `follow`
  // is the page to go to afterwards; `stay` keeps the view where it is (a change made
  // with the mouse on the page in view).
  function update(info, { changed = true, follow, stay = false } = {}) {
    if (!entry || info.tab !== entry.tab) return;
    entry.info = info;
    if (changed) entry.generation++;
    if (entry.view.fit) entry.view.scale = clampScale(fitScale(entry.view.fit));
    layout();
    if (stripDue !== entry) Thumbs.update(entry, changed);
    const page = follow === undefined ? entry.view.page : follow;
    if (!stay) goTo(Math.min(page, info.pages.length - 1));
    pump();
  }

  function hide() {
    entry = null;
    reset();
    el('docview').hidden = true;
    Thumbs.hide();
  }

  function init() {
    observer = new IntersectionObserver(onIntersect, { root: scroller(), rootMargin: '100% 0px' });
    scroller().addEventListener('scroll', onScroll, { passive: true });
    for (const kind of ['wheel', 'pointerdown', 'touchstart']) scroller().addEventListener(kind, dropTurn, { passive: true });
    new ResizeObserver(() => refit()).observe(scroller());
    el('zoom-in').addEventListener('click', () => zoomBy(1.25));
    el('zoom-out').addEventListener('click', () => zoomBy(0.8));
    el('fit-width').addEventListener('click', () => fit('width'));
    el('fit-page').addEventListener('click', () => fit('page'));
    el('spread').addEventListener('click', toggleSpread);
    el('page-number').addEventListener('focus', () => el('page-number').select());
    el('page-form').addEventListener('submit', (event) => {
      event.preventDefault();
      const n = parseInt(el('page-number').value, 10);
      if (Number.isFinite(n)) turnTo(n - 1);
    });
    // A new screen (or a window moved to another screen) changes the pixel ratio.
    matchMedia(`(resolution: ${pixelRatio()}dppx)`).addEventListener('change', () => pump());
  }

  // Sets an element over a box of the page given in display points, as shares of the page,
  // so it follows any zoom.
  function place(element, [x0, y0, x1, y1], page) {
    Object.assign(element.style, {
      left: (100 * x0 / page.w) + '%',
      top: (100 * y0 / page.h) + '%',
      width: (100 * (x1 - x0) / page.w) + '%',
      height: (100 * (y1 - y0) / page.h) + '%',
    });
  }

  return {
    init, show, update, hide, goTo, turnTo, reveal, zoomBy, fit, actualSize, actualOrFit, usualSize, askPage, place, pageReady,
    slot: (index) => (slots[index] ? slots[index].el : null),
    scrollBy: (dy) => {
      dropTurn();
      scroller().scrollBy({ top: dy });
    },
    page: () => (entry ? entry.view.page : 0),
    shown: () => entry,
  };
})();
