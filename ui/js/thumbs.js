// The strip of small pages beside the view: drawn lazily too; click to go there, drag one
// to move its page.
'use strict';

const Thumbs = (() => {
  const WIDTH = 112;          // CSS pixels
  const SETTLE_MS = 120;
  const MAX_RENDERS = 2;

  let entry = null;
  let items = [];             // per page: {el, frame, img, near, key, busy}; el only while in the strip
  let tops = [];              // per page: its top in the strip, and one past the last: the strip's end
  let first = 0;              // the pages in the strip: first to last - 1
  let last = 0;
  let current = -1;
  let inFlight = 0;
  let settleTimer = 0;
  let scrollFrame = 0;
  let chrome = 0;             // an item's height beyond its picture's, as the style sheet makes it
  let pad = 0;                // the strip's own room above and below, and between its pages
  let gap = 0;
  let usual = null;           // the usual page shape, the strip's; only other shapes carry their own
  let observer = null;
  let dragFrom = null;
  const strip = () => document.getElementById('thumbs');

  const pixelWidth = () => Math.round(WIDTH * (window.devicePixelRatio || 1));
  const thumbKey = () => entry.generation + '@' + pixelWidth();

  function makeElement(index) {
    const item = items[index];
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'thumb';
    button.dataset.page = String(index);
    button.draggable = true;
    button.setAttribute('aria-label', `Page ${index + 1}`);
    button.classList.toggle('thumb-current', index === current);
    button.classList.toggle('thumb-bookmarked', Bookmarks.marked(index));
    const frame = document.createElement('span');
    frame.className = 'thumb-frame';
    const label = document.createElement('span');
    label.className = 'thumb-number';
    label.textContent = String(index + 1);
    button.append(frame, label);
    button.addEventListener('click', () => Viewer.turnTo(Number(button.dataset.page)));
    button.addEventListener('dragstart', onDragStart);
    button.addEventListener('dragend', onDragEnd);
    button.addEventListener('dragover', onDragOver);
    button.addEventListener('dragleave', () => button.classList.remove('thumb-drop', 'thumb-drop-after'));
    button.addEventListener('drop', onDrop);
    Object.assign(item, { el: button, frame });
    shape(index);
    observer.observe(button);
  }

  function dropElement(item) {
    observer.unobserve(item.el);
    item.el.remove();
    Object.assign(item, { el: null, frame: null, img: null, near: false, key: null });
  }

  // ---- the pages in the strip: those near its view; the rest are room of their height

  const ratio = (p) => `${Math.max(1, p.w)} / ${Math.max(1, p.h)}`;

  function shape(index) {
    const item = items[index];
    const p = entry.info.pages[index];
    item.frame.style.aspectRatio = p.w === usual.w && p.h === usual.h ? '' : ratio(p);
  }

  function measure() {
    const box = strip();
    const style = getComputedStyle(box);
    gap = parseFloat(style.rowGap) || 0;
    pad = parseFloat(style.paddingTop) || 0;
    chrome = chromeOf(items.find((item) => item.el)) || chrome;
    const pages = entry.info.pages;
    tops = new Array(pages.length + 1);
    let y = pad;
    pages.forEach((p, i) => {
      tops[i] = y;
      y += chrome + WIDTH * Math.max(1, p.h) / Math.max(1, p.w) + gap;
    });
    tops[pages.length] = y;
  }

  // An item's height beyond its picture's, as laid out; 0 while the strip isn't.
  function chromeOf(item) {
    if (!item || !item.el || !item.el.getClientRects().length) return 0;
    return item.el.getBoundingClientRect().height - item.frame.getBoundingClientRect().height;
  }

  // The first page whose bottom is below y.
  function pageAt(y) {
    let lo = 0;
    let hi = items.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (tops[mid + 1] <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Puts in the strip the pages within a view's height of what shows, and the one being dragged
  // or holding the focus; the room above and below stands for the rest.
  function fill(again = true) {
    if (!entry) return;
    const box = strip();
    if (!chrome) measure();
    const reach = Math.max(box.clientHeight, 400);
    let from = pageAt(box.scrollTop - reach);
    let to = Math.min(items.length, pageAt(box.scrollTop + box.clientHeight + reach) + 1);
    const focused = box.contains(document.activeElement) ? Number(document.activeElement.dataset.page) : NaN;
    for (const keep of [dragFrom, focused]) {
      if (!Number.isInteger(keep) || !items[keep] || !items[keep].el) continue;
      from = Math.min(from, keep);
      to = Math.max(to, keep + 1);
    }
    for (let i = first; i < last; i++) if (items[i] && items[i].el && (i < from || i >= to)) dropElement(items[i]);
    const before = document.createDocumentFragment();
    for (let i = from; i < Math.min(to, first); i++) {
      makeElement(i);
      before.append(items[i].el);
    }
    const after = document.createDocumentFragment();
    for (let i = Math.max(from, last); i < to; i++) {
      makeElement(i);
      after.append(items[i].el);
    }
    const [above, below] = rooms();
    above.after(before);
    below.before(after);
    first = from;
    last = to;
    // Each room stands for its pages and the gaps between them.
    above.hidden = from === 0;
    above.style.height = Math.max(0, tops[from] - pad - gap) + 'px';
    below.hidden = to === items.length;
    below.style.height = Math.max(0, tops[items.length] - tops[to] - gap) + 'px';
    // Laid out otherwise than measured (the strip shown again, its font come): measured anew.
    const laid = chromeOf(items[from]);
    if (again && laid && Math.abs(laid - chrome) > 0.1) {
      measure();
      fill(false);
    }
  }

  // The room above the pages in the strip and below them.
  function rooms() {
    const box = strip();
    let above = box.querySelector(':scope > .thumbs-room-above');
    let below = box.querySelector(':scope > .thumbs-room-below');
    if (!above) {
      above = Object.assign(document.createElement('div'), { className: 'thumbs-room-above', hidden: true });
      below = Object.assign(document.createElement('div'), { className: 'thumbs-room-below', hidden: true });
      box.prepend(above);
      box.append(below);
    }
    return [above, below];
  }

  function layout() {
    const pages = entry.info.pages;
    const holder = strip();
    while (items.length > pages.length) {
      const gone = items.pop();
      if (gone.el) dropElement(gone);
    }
    while (items.length < pages.length) items.push({ el: null, frame: null, img: null, near: false, key: null, busy: null });
    if (last > items.length) last = items.length;
    if (first > last) first = last;
    // As the page view does: the usual shape is the strip's, only other shapes their own.
    usual = Viewer.usualSize(pages);
    holder.style.setProperty('--thumb-ratio', ratio(usual));
    for (let i = first; i < last; i++) if (items[i].el) shape(i);
    if (!items.some((item) => item.el) && items.length) {
      // One page at first, to measure an item by the style sheet.
      first = last = 0;
      makeElement(0);
      rooms()[0].after(items[0].el);
      last = 1;
    }
    chrome = 0;
    measure();
    fill();
  }

  function onIntersect(changes) {
    for (const change of changes) {
      const item = items[Number(change.target.dataset.page)];
      if (!item || item.el !== change.target) continue;
      item.near = change.isIntersecting;
      if (!item.near) {
        item.img?.remove();   // far thumbnails hold no picture
        item.img = null;
        item.key = null;
      }
    }
    clearTimeout(settleTimer);
    settleTimer = setTimeout(pump, SETTLE_MS);
  }

  function pump() {
    if (!entry || !Viewer.pageReady()) return;
    const key = thumbKey();
    for (let i = first; i < last && inFlight < MAX_RENDERS; i++) {
      const item = items[i];
      if (item && item.el && item.near && item.key !== key && item.busy !== key) draw(i);
    }
  }

  async function draw(index) {
    const item = items[index];
    const key = thumbKey();
    const shown = entry;
    const button = item.el;
    item.busy = key;
    inFlight++;
    try {
      const answer = await Api.doc(shown.tab, 'thumbnail', index, pixelWidth());
      if (entry !== shown || items[index] !== item || item.el !== button || thumbKey() !== key || !item.near) return;
      item.key = key;
      if (answer.error) item.el.title = answer.error;
      else {
        if (!item.img) item.img = Object.assign(document.createElement('img'), { alt: '', draggable: false });
        item.frame.replaceChildren(item.img);
        item.img.src = answer.src;
      }
    } finally {
      if (item.busy === key) item.busy = null;
      inFlight--;
      pump();
    }
  }

  // ---- moving a page by dragging its thumbnail

  function onDragStart(event) {
    dragFrom = Number(event.currentTarget.dataset.page);
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', String(dragFrom));
    event.currentTarget.classList.add('thumb-dragging');
  }

  function onDragEnd(event) {
    event.currentTarget.classList.remove('thumb-dragging');
    dragFrom = null;
    fill();
  }

  function onDragOver(event) {
    if (dragFrom === null) return;
    event.preventDefault();
    event.stopPropagation();
    event.dataTransfer.dropEffect = 'move';
    // The moved page lands before the target when it comes from below, after it from above.
    const after = Number(event.currentTarget.dataset.page) > dragFrom;
    event.currentTarget.classList.add(after ? 'thumb-drop-after' : 'thumb-drop');
  }

  function onDrop(event) {
    if (dragFrom === null) return;
    event.preventDefault();
    event.stopPropagation();
    event.currentTarget.classList.remove('thumb-drop', 'thumb-drop-after');
    const to = Number(event.currentTarget.dataset.page);
    const from = dragFrom;
    dragFrom = null;
    if (to !== from) Tools.movePage(from, to);
  }

  // ---- showing

  function show(docEntry) {
    hide();
    entry = docEntry;
    strip().hidden = false;
    layout();
    mark(entry.view.page);
  }

  function update(docEntry, changed) {
    if (entry !== docEntry) return show(docEntry);
    layout();
    if (changed) pump();
  }

  function mark(index) {
    if (!entry) return;
    items[current]?.el?.classList.remove('thumb-current');
    current = index;
    if (!items[index]) return;
    const box = strip();
    const top = tops[index];
    const height = tops[index + 1] - top;
    if (top < box.scrollTop || top + height > box.scrollTop + box.clientHeight) {
      box.scrollTop = top - box.clientHeight / 2 + height / 2;
    }
    fill();
    items[index].el?.classList.add('thumb-current');
  }

  function hide() {
    entry = null;
    for (const item of items) if (item.el) observer.unobserve(item.el);
    items = [];
    tops = [];
    first = last = 0;
    current = -1;
    strip().replaceChildren();
  }

  function onScroll() {
    if (scrollFrame) return;
    scrollFrame = requestAnimationFrame(() => {
      scrollFrame = 0;
      fill();
    });
  }

  function init() {
    observer = new IntersectionObserver(onIntersect, { root: strip(), rootMargin: '50% 0px' });
    strip().addEventListener('scroll', onScroll, { passive: true });
    // Shown again (after focus mode) or of another height: measured anew.
    new ResizeObserver(() => {
      if (!entry) return;
      chrome = 0;
      measure();
      fill();
    }).observe(strip());
  }

  return { init, show, update, mark, hide, wake: () => pump() };
})();
