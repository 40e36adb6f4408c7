// The strip of small pages beside the view: drawn lazily too; click to go there, drag one
// to move its page.
'use strict';

const Thumbs = (() => {
  const WIDTH = 112;          // CSS pixels
  const SETTLE_MS = 120;
  const MAX_RENDERS = 2;

  let entry = null;
  let items = [];             // per page: {el, img, near, key, busy}
  let inFlight = 0;
  let settleTimer = 0;
  let observer = null;
  let dragFrom = null;
  const strip = () => document.getElementById('thumbs');

  const pixelWidth = () => Math.round(WIDTH * (window.devicePixelRatio || 1));
  const thumbKey = () => entry.generation + '@' + pixelWidth();

  function makeItem(index) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'thumb';
    button.dataset.page = String(index);
    button.draggable = true;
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
    observer.observe(button);
    return { el: button, frame, img: null, label, near: false, key: null, busy: null };
  }

  function layout() {
    const pages = entry.info.pages;
    const holder = strip();
    while (items.length > pages.length) {
      const gone = items.pop();
      observer.unobserve(gone.el);
      gone.el.remove();
    }
    while (items.length < pages.length) {
      const item = makeItem(items.length);
      items.push(item);
      holder.append(item.el);
    }
    // As the page view does: the usual shape is the strip's, only other shapes their own.
    const ratio = (p) => `${Math.max(1, p.w)} / ${Math.max(1, p.h)}`;
    const usual = Viewer.usualSize(pages);
    holder.style.setProperty('--thumb-ratio', ratio(usual));
    pages.forEach((p, i) => {
      items[i].frame.style.aspectRatio = p.w === usual.w && p.h === usual.h ? '' : ratio(p);
      items[i].el.setAttribute('aria-label', `Page ${i + 1}`);
    });
  }

  function onIntersect(changes) {
    for (const change of changes) {
      const item = items[Number(change.target.dataset.page)];
      if (!item) continue;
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
    for (let i = 0; i < items.length && inFlight < MAX_RENDERS; i++) {
      const item = items[i];
      if (item.near && item.key !== key && item.busy !== key) draw(i);
    }
  }

  async function draw(index) {
    const item = items[index];
    const key = thumbKey();
    const shown = entry;
    item.busy = key;
    inFlight++;
    try {
      const answer = await Api.doc(shown.tab, 'thumbnail', index, pixelWidth());
      if (entry !== shown || items[index] !== item || thumbKey() !== key || !item.near) return;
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
    items.forEach((item, i) => item.el.classList.toggle('thumb-current', i === index));
    const item = items[index];
    if (!item) return;
    const box = strip();
    const top = item.el.offsetTop;
    if (top < box.scrollTop || top + item.el.offsetHeight > box.scrollTop + box.clientHeight) {
      box.scrollTop = top - box.clientHeight / 2 + item.el.offsetHeight / 2;
    }
  }

  function hide() {
    entry = null;
    for (const item of items) observer.unobserve(item.el);
    items = [];
    strip().replaceChildren();
  }

  function init() {
    observer = new IntersectionObserver(onIntersect, { root: strip(), rootMargin: '50% 0px' });
  }

  return { init, show, update, mark, hide, wake: () => pump() };
})();
