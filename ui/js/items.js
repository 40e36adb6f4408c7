// The things already on a page (marks, notes, boxes, links, form boxes) as boxes over it,
// while no tool is chosen and Edit text is off: click one to choose it, then delete it,
// retype it, drag it or pull a corner.
'use strict';

const Items = (() => {
  const DRAG_PX = 4;         // a smaller move is still a click
  const SMALLEST = 4;        // points: the least size a resize leaves
  const BAR_ROOM = 32;       // points above an item its bar needs, else the bar goes under it
  const CORNERS = ['nw', 'ne', 'sw', 'se'];
  const el = (id) => document.getElementById(id);

  let selected = null;       // {tab, index, xref}
  let drag = null;           // a press on an item, until the button is let go

  const round = (v) => Math.round(v * 100) / 100;

  // ---- the layer of one page

  async function load(index) {
    if (drag) return;   // the change that ends the drag draws the items again
    const entry = Viewer.shown();
    const slot = Viewer.slot(index);
    if (!entry || !slot) return;
    const stamp = Layouts.stampOf(entry);
    if (slot.querySelector('.item-layer')?.dataset.stamp === stamp) return;
    const layout = await Layouts.get(entry, index);
    if (!layout || Viewer.shown() !== entry || Viewer.slot(index) !== slot || Layouts.stampOf(entry) !== stamp) return;
    if (slot.querySelector('.item-layer')?.dataset.stamp === stamp) return;
    const page = entry.info.pages[index];
    const layer = document.createElement('div');
    layer.className = 'item-layer';
    layer.dataset.stamp = stamp;
    Pictures.decorate(layer, layout.images || [], page, index);
    for (const link of layout.links || []) layer.append(linkBox(link, page));
    for (const annot of layout.annots || []) layer.append(annotBox(annot, page));
    for (const field of layout.fields || []) {
      const control = Fields.control(field, page, index);
      if (control) layer.append(control);
    }
    slot.querySelector('.item-layer')?.remove();
    slot.append(layer);
    if (selected && selected.tab === entry.tab && selected.index === index) {
      const box = layer.querySelector(`.item-box[data-xref="${selected.xref}"]`);
      if (box) show(box);
      else selected = null;
    }
  }

  function annotBox(annot, page) {
    const box = document.createElement('button');
    box.type = 'button';
    box.className = 'item-box';
    box.dataset.xref = String(annot.xref);
    box.dataset.kind = annot.kind;
    const words = annot.text ? ': ' + annot.text : '';
    box.title = annot.kind.charAt(0).toUpperCase() + annot.kind.slice(1) + words;
    box.setAttribute('aria-label', box.title);
    box.item = annot;
    Viewer.place(box, annot.rect, page);
    return box;
  }

  function linkBox(link, page) {
    const box = document.createElement('button');
    box.type = 'button';
    box.className = 'item-box item-link';
    box.dataset.kind = 'link';
    box.title = 'Link to ' + link.uri;
    box.setAttribute('aria-label', box.title);
    box.item = { kind: 'link', ...link };
    Viewer.place(box, link.rect, page);
    return box;
  }

  function reload() {
    if (drag) return;
    document.querySelectorAll('.item-layer').forEach((layer) => layer.remove());
    document.querySelectorAll('.page-slot[data-rendered="true"]').forEach((slot) => load(Number(slot.dataset.page)));
  }

  // ---- choosing an item

  const slotIndex = (node) => Number(node.closest('.page-slot').dataset.page);

  function show(box) {
    document.querySelectorAll('.item-selected').forEach((b) => b.classList.remove('item-selected'));
    document.querySelectorAll('.item-bar, .item-handle').forEach((n) => n.remove());
    box.classList.add('item-selected');
    const item = box.item;
    if (item.resizable) {
      for (const corner of CORNERS) {
        const handle = document.createElement('span');
        handle.className = 'item-handle';
        handle.dataset.corner = corner;
        box.append(handle);
      }
    }
    box.parentElement.append(bar(box, item));
  }

  function bar(box, item) {
    const holder = document.createElement('div');
    holder.className = 'item-bar';
    holder.setAttribute('role', 'toolbar');
    holder.setAttribute('aria-label', 'Chosen item');
    const button = (label, action, kind = '') => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'btn ' + kind;
      b.textContent = label;
      b.addEventListener('click', action);
      holder.append(b);
    };
    if (item.kind === 'link') {
      const address = document.createElement('span');
      address.className = 'item-address';
      address.textContent = item.uri;
      holder.append(address);
    }
    if (item.editable) button('Edit text', () => retype(box));
    if (item.markup && item.xref) {
      button('Note\u2026', () => noteOn(box));
      holder.append(swatches(box));
    }
    if (item.keep_shape && item.xref) button('On every page', () => everyPage());
    if (item.xref) button('Delete', () => remove(), 'btn-danger');
    const page = Viewer.shown().info.pages[slotIndex(box)];
    const [x0, y0, , y1] = item.rect;
    holder.style.left = (100 * x0 / page.w) + '%';
    if (y0 > BAR_ROOM) {
      holder.style.bottom = (100 * (1 - y0 / page.h)) + '%';
    } else {
      holder.style.top = (100 * y1 / page.h) + '%';
    }
    return holder;
  }

  function select(box) {
    const entry = Viewer.shown();
    selected = box.item.xref ? { tab: entry.tab, index: slotIndex(box), xref: box.item.xref } : null;
    show(box);
  }

  function deselect() {
    selected = null;
    document.querySelectorAll('.item-selected').forEach((b) => b.classList.remove('item-selected'));
    document.querySelectorAll('.item-bar, .item-handle').forEach((n) => n.remove());
  }

  const selectedBox = () => document.querySelector('.item-box.item-selected');

  // ---- what the bar does

  async function remove() {
    const box = selectedBox();
    if (!box || !box.item.xref) return false;
    const index = slotIndex(box);
    const answer = await Tools.edit('annot_delete', [index, box.item.xref]);
    if (answer) deselect();
    return true;
  }

  // A stamp repeated on all the other pages, as one undo step.
  async function everyPage() {
    const box = selectedBox();
    if (!box || !box.item.xref) return;
    const answer = await Tools.edit('place_on_every_page', [slotIndex(box), box.item.xref]);
    if (answer) deselect();
  }

  // The named colours of markups, in the app's order.
  const MARKUP_COLOURS = [
    ['yellow', '#ffd60a'], ['green', '#86efac'], ['pink', '#f9a8d4'], ['blue', '#93c5fd'], ['red', '#e11d48'],
    ['dark blue', '#2563eb'], ['black', '#111827'], ['dark green', '#16a34a'], ['orange', '#f97316'], ['navy', '#1a237e'],
  ];

  function swatches(box) {
    const group = document.createElement('span');
    group.className = 'item-colours';
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', 'Colour');
    for (const [name, hex] of MARKUP_COLOURS) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'mark-colour';
      b.style.setProperty('--swatch', hex);
      b.dataset.color = hex;
      b.title = name.charAt(0).toUpperCase() + name.slice(1);
      b.setAttribute('aria-label', b.title);
      b.setAttribute('aria-pressed', String(box.item.color === hex));
      b.addEventListener('click', () => Tools.edit('annot_colour', [slotIndex(box), box.item.xref, hex]));
      group.append(b);
    }
    return group;
  }

  async function noteOn(box) {
    const item = box.item;
    const text = await Dialogs.prompt({ title: 'Note', label: 'Note', value: item.note || '', okLabel: 'Save note', lines: 4 });
    if (text !== null) await Tools.edit('annot_note', [slotIndex(box), item.xref, text]);
  }

  async function retype(box) {
    const item = box.item;
    const index = slotIndex(box);
    const text = await Dialogs.prompt({
      title: item.kind === 'note' ? 'Edit note' : 'Edit text',
      label: item.kind === 'note' ? 'Note' : 'Text',
      value: item.text,
      okLabel: 'Apply',
      lines: 4,
    });
    if (text !== null) await Tools.edit('annot_text', [index, item.xref, text]);
  }

  // ---- dragging: movable items move, resizable ones are picked up and put down

  function press(event) {
    if (event.button !== 0 || Markup.active()) return;
    const box = event.target.closest('.item-box');
    if (!box) {
      if (!event.target.closest('.item-bar, .field-control')) deselect();
      return;
    }
    if (!box.classList.contains('item-selected')) select(box);
    const item = box.item;
    if (!item.movable && !item.resizable) return;
    event.preventDefault();
    const slot = box.closest('.page-slot');
    const handle = event.target.closest('.item-handle');
    drag = {
      box, slot, item, index: slotIndex(box), from: [event.clientX, event.clientY],
      corner: handle ? handle.dataset.corner : null, rect: item.rect, started: false,
      page: Viewer.shown().info.pages[slotIndex(box)], lift: null, pickup: null,
    };
    window.addEventListener('pointermove', track);
    window.addEventListener('pointerup', release);
    window.addEventListener('pointercancel', release);
  }

  // The item's box after the pointer moved by (dx, dy) points.
  function moved(d, dx, dy) {
    let [x0, y0, x1, y1] = d.item.rect;
    if (!d.corner || !d.item.resizable) return [x0 + dx, y0 + dy, x1 + dx, y1 + dy];
    if (d.corner.includes('w')) x0 = Math.min(x0 + dx, x1 - SMALLEST);
    if (d.corner.includes('e')) x1 = Math.max(x1 + dx, x0 + SMALLEST);
    if (d.corner.includes('n')) y0 = Math.min(y0 + dy, y1 - SMALLEST);
    if (d.corner.includes('s')) y1 = Math.max(y1 + dy, y0 + SMALLEST);
    if (d.item.keep_shape) {
      // A picture keeps its shape: the height follows the width.
      const [a0, b0, a1, b1] = d.item.rect;
      const height = (x1 - x0) * (b1 - b0) / Math.max(1e-6, a1 - a0);
      if (d.corner.includes('n')) y0 = y1 - height;
      else y1 = y0 + height;
    }
    return [x0, y0, x1, y1];
  }

  function track(event) {
    const d = drag;
    if (!d) return;
    const px = [event.clientX - d.from[0], event.clientY - d.from[1]];
    if (!d.started && Math.hypot(px[0], px[1]) < DRAG_PX) return;
    if (!d.started) start(d);
    const frame = d.slot.getBoundingClientRect();
    d.rect = moved(d, px[0] * d.page.w / frame.width, px[1] * d.page.h / frame.height).map(round);
    Viewer.place(d.lift || d.box, d.rect, d.page);
  }

  function start(d) {
    d.started = true;
    d.box.classList.add('item-dragging');
    document.querySelectorAll('.item-bar').forEach((n) => n.remove());
    if (!d.item.resizable) return;
    // The app hides the item and hands over its picture, shown here while it is dragged.
    d.lift = document.createElement('div');
    d.lift.className = 'item-lift';
    const picture = document.createElement('img');
    picture.alt = '';
    picture.draggable = false;
    d.lift.append(picture);
    Viewer.place(d.lift, d.rect, d.page);
    d.slot.append(d.lift);
    d.pickup = Tools.edit('annot_pickup', [d.index, d.item.xref]).then((answer) => {
      if (answer) picture.src = answer.image;
      return answer;
    });
  }

  async function release() {
    const d = drag;
    window.removeEventListener('pointermove', track);
    window.removeEventListener('pointerup', release);
    window.removeEventListener('pointercancel', release);
    if (!d) return;
    if (!d.started) {
      drag = null;
      return;
    }
    let answer = null;
    if (d.lift) {
      const picked = await d.pickup;
      drag = null;
      if (picked) answer = await Tools.edit('annot_place', [d.index, d.item.xref, d.rect]);
      putAway(d.lift, d.slot);
    } else {
      drag = null;
      const [dx, dy] = [d.rect[0] - d.item.rect[0], d.rect[1] - d.item.rect[1]];
      answer = await Tools.edit('annot_move', [d.index, d.item.xref, round(dx), round(dy)]);
    }
    // Refused: the item goes back where the page has it.
    if (!answer) reload();
  }

  // The lifted picture goes once the page is drawn again without it.
  function putAway(lift, slot) {
    const img = slot.querySelector('img');
    const gone = () => lift.remove();
    img.addEventListener('load', gone, { once: true });
    setTimeout(gone, 2000);
  }

  // ---- following the view and the document

  function init() {
    const stack = el('page-stack');
    stack.addEventListener('pointerdown', press);
    // A page drawn (again) gets its items.
    new MutationObserver((changes) => {
      for (const change of changes) {
        if (change.target.dataset.rendered === 'true') load(Number(change.target.dataset.page));
      }
    }).observe(stack, { subtree: true, attributes: true, attributeFilter: ['data-rendered'] });
  }

  // Delete: the chosen item goes. Answers whether there was one.
  const deleteChosen = () => (selectedBox()?.item.xref ? (remove(), true) : false);
  // Escape: the chosen item is let go. Answers whether there was one.
  function escape() {
    if (!selectedBox()) return false;
    deselect();
    return true;
  }

  return { init, changed: reload, deselect, deleteChosen, escape, follow: () => deselect() };
})();
