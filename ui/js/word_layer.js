// The words of each drawn page as see-through text over its picture, so a drag selects what
// a person sees and Ctrl+C copies it: a span per word and per gap, each stretched over its
// box, the lines in the page's reading order, each ended by a line break.
'use strict';

const WordLayer = (() => {
  const MEASURE_PX = 100;
  let ruler = null;   // a canvas context in the layer's face

  // The text's width at a font size of 1.
  function widthPerEm(text) {
    if (!ruler) {
      ruler = document.createElement('canvas').getContext('2d');
      ruler.font = `${MEASURE_PX}px sans-serif`;
    }
    return ruler.measureText(text).width / MEASURE_PX;
  }

  // A span over a box of the unturned page: as high as the box at any zoom (the frame is its
  // size container), and stretched to the box's width.
  function piece(text, [x0, y0, x1, y1], frame) {
    const span = document.createElement('span');
    span.textContent = text;
    const high = Math.max(0.1, y1 - y0);
    Object.assign(span.style, {
      left: (100 * x0 / frame.w) + '%',
      top: (100 * y0 / frame.h) + '%',
      fontSize: (100 * high / frame.h) + 'cqh',
    });
    const em = widthPerEm(text);
    if (em > 0) span.style.transform = `scaleX(${Math.max(0, x1 - x0) / (em * high)})`;
    return span;
  }

  // The page as it is before its turn (words run across it) and a display box taken back
  // there; the frame is then turned as the page is shown.
  function unturned(page) {
    const rot = ((page.rot || 0) % 360 + 360) % 360;
    const across = rot === 90 || rot === 270;
    const w = across ? page.h : page.w;
    const h = across ? page.w : page.h;
    const back = ([x0, y0, x1, y1]) => {
      if (rot === 90) return [y0, page.w - x1, y1, page.w - x0];
      if (rot === 180) return [page.w - x1, page.h - y1, page.w - x0, page.h - y0];
      if (rot === 270) return [page.h - y1, x0, page.h - y0, x1];
      return [x0, y0, x1, y1];
    };
    const turn = { 0: '', 90: 'rotate(90deg) translateY(-100%)', 180: 'rotate(180deg) translate(-100%, -100%)',
      270: 'rotate(270deg) translateX(-100%)' }[rot] || '';
    return { w, h, back, turn, width: (100 * w / page.w) + '%', height: (100 * h / page.h) + '%' };
  }

  // page_layout's words ([x0, y0, x1, y1, text, block, line]) grouped into their lines.
  function linesOf(words) {
    const lines = [];
    let current = null;
    for (const word of words) {
      const key = word[5] + ':' + word[6];
      if (key !== current) {
        lines.push([]);
        current = key;
      }
      lines[lines.length - 1].push(word);
    }
    return lines;
  }

  function build(words, page) {
    const frame = unturned(page);
    const box = document.createElement('div');
    box.className = 'word-frame';
    Object.assign(box.style, { width: frame.width, height: frame.height, transform: frame.turn });
    for (const line of linesOf(words)) {
      const boxes = line.map((word) => frame.back(word));
      boxes.forEach(([x0, y0, x1, y1], i) => {
        box.append(piece(line[i][4], [x0, y0, x1, y1], frame));
        const next = boxes[i + 1];
        if (next) box.append(piece(' ', [x1, Math.min(y0, next[1]), Math.max(x1, next[0]), Math.max(y1, next[3])], frame));
      });
      box.append(document.createElement('br'));
    }
    const layer = document.createElement('div');
    layer.className = 'word-layer';
    layer.append(box);
    return layer;
  }

  // After the next frame is on screen: a dense page's words take long to lay out, and the
  // picture they go over is what the person waits for.
  const afterPaint = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));

  async function load(index) {
    const entry = Viewer.shown();
    const slot = Viewer.slot(index);
    if (!entry || !slot) return;
    const stamp = Layouts.stampOf(entry);
    const current = () => slot.querySelector('.word-layer')?.dataset.stamp === stamp;
    if (current()) return;
    const asked = Layouts.get(entry, index);
    await afterPaint();
    const layout = await asked;
    if (!layout || Viewer.shown() !== entry || Viewer.slot(index) !== slot || Layouts.stampOf(entry) !== stamp) return;
    if (current() || slot.dataset.rendered !== 'true') return;
    const layer = build(layout.words || [], entry.info.pages[index]);
    layer.dataset.stamp = stamp;
    slot.querySelector('.word-layer')?.remove();
    slot.querySelector('img').after(layer);   // under the marks, links and form boxes
  }

  function init() {
    // A page drawn (again) gets its words; a page given back for being far away loses them.
    new MutationObserver((changes) => {
      for (const change of changes) {
        const slot = change.target;
        if (!slot.classList.contains('page-slot')) continue;
        if (slot.dataset.rendered === 'true') load(Number(slot.dataset.page));
        else slot.querySelector('.word-layer')?.remove();
      }
    }).observe(document.getElementById('page-stack'), { subtree: true, attributes: true, attributeFilter: ['data-rendered'] });
  }

  return { init };
})();
