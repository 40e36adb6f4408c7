// Where to sign: the places the app proposes, as labelled dashed boxes on the pages and a list
// by page; choosing one puts the saved signature or initials there, fitted to its shape.
'use strict';

const Places = (() => {
  const make = (tag, props = {}) => Object.assign(document.createElement(tag), props);
  let panel = null;

  function clear() {
    document.querySelectorAll('.places-layer').forEach((layer) => layer.remove());
    panel?.remove();
    panel = null;
  }

  // The largest box of the saved art's aspect inside the place, centred in it.
  function fitted([x0, y0, x1, y1], aspect) {
    const w = x1 - x0, h = y1 - y0;
    const fw = Math.min(w, h * aspect), fh = fw / aspect;
    const left = x0 + (w - fw) / 2, top = y0 + (h - fh) / 2;
    return [left, top, left + fw, top + fh];
  }

  async function use(place, marks) {
    const slot = place.kind === 'initials' ? 'initials' : 'signature';
    if (!(await Sign.prepare(slot))) return;
    const aspect = (await Api.call('signature_get', slot)).aspect || 3;
    const rect = fitted(place.rect, aspect);
    const pt = [(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2];
    const answer = await Tools.edit('annotate', [place.page, 'signature', { rect, pt, slot }, {}]);
    if (answer) marks.forEach((m) => m.remove());
  }

  function box(place, entry) {
    const slot = Viewer.slot(place.page);
    const page = entry.info.pages[place.page];
    if (!slot || !page) return null;
    let layer = slot.querySelector('.places-layer');
    if (!layer) slot.append(layer = make('div', { className: 'places-layer' }));
    const mark = make('button', { type: 'button', className: 'place-box', textContent: place.label || 'Sign here' });
    mark.dataset.kind = place.kind;
    mark.addEventListener('pointerdown', (event) => event.stopPropagation());
    mark.title = place.kind === 'initials' ? 'Put your initials here' : 'Put your signature here';
    Viewer.place(mark, place.rect, page);
    layer.append(mark);
    return mark;
  }

  async function show() {
    const entry = Viewer.shown();
    if (!entry) return;
    const answer = await Api.doc(entry.tab, 'sign_places');
    if (!Status.show(answer)) return;
    clear();
    const places = answer.places || [];
    panel = make('aside', { className: 'places-panel' });
    panel.setAttribute('aria-label', 'Where to sign');
    panel.append(make('h2', { textContent: 'Where to sign' }));
    const close = make('button', { type: 'button', className: 'btn places-close', textContent: 'Close' });
    close.addEventListener('click', clear);
    if (!places.length) panel.append(make('p', { textContent: 'No places to sign were found in this document.' }));
    let list = null, listed = -1;
    for (const place of places) {
      if (place.page !== listed) {
        listed = place.page;
        panel.append(make('h3', { textContent: 'Page ' + (place.page + 1) }));
        panel.append(list = make('ul', { className: 'places-list' }));
      }
      const item = make('button', { type: 'button', className: 'btn place-item',
        textContent: place.label || (place.kind === 'initials' ? 'Initials' : 'Signature') });
      const li = make('li');
      li.append(item);
      list.append(li);
      const mark = box(place, entry);
      const marks = [li, ...(mark ? [mark] : [])];
      item.addEventListener('click', () => use(place, marks));
      mark?.addEventListener('click', (event) => {
        event.stopPropagation();
        use(place, marks);
      });
    }
    panel.append(close);
    document.body.append(panel);
  }

  function init() {
    document.querySelectorAll('[data-where-to-sign]').forEach((b) => b.addEventListener('click', show));
  }

  document.addEventListener('DOMContentLoaded', init);
  return { show, clear, fitted };
})();
