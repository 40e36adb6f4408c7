// The mark-up tools: one chosen at a time, used with the mouse on a page. Everything is
// sent in display points at zoom 1 (the page as shown, origin top left).
'use strict';

const Markup = (() => {
  // How each tool is used on the page.
  const GESTURES = {
    highlight: 'words', underline: 'words', strikeout: 'words',
    redact: 'blackout',
    ink: 'stroke',
    rect: 'rect', ellipse: 'rect', link: 'rect', crop: 'rect',
    line: 'line', arrow: 'line',
    textbox: 'click', note: 'click',
    signature: 'stamp', initials: 'stamp', image: 'stamp', tick: 'stamp', cross: 'stamp', dot: 'stamp',
  };
  const SMALLEST = 2;        // points: a smaller drag is taken for a slip
  const NEAR_LINE = 10;      // points above or below a word that still touch it
  const SVG = 'http://www.w3.org/2000/svg';
  const el = (id) => document.getElementById(id);

  let tool = null;
  let colour = '';           // '' is each tool's own colour
  let gesture = null;        // the drag under way: {index, page, slot, start, at, points, svg, words}

  const round = (v) => Math.round(v * 100) / 100;
  const styleRecord = () => {
    const style = { width: Number(el('mark-width').value), font: el('mark-font').value, size: Number(el('mark-size').value) };
    if (colour) style.color = colour;
    return style;
  };

  // ---- choosing a tool

  function choose(name) {
    tool = name && name !== tool ? name : null;
    cancel();
    if (tool) TextEdit.off();
    document.querySelectorAll('[data-tool]').forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.tool === tool)));
    document.body.classList.toggle('marking', Boolean(tool));
    document.body.dataset.markTool = tool || "";
    el('mark-text-style').hidden = tool !== 'textbox';
    el('mark-line-style').hidden = !['ink', 'rect', 'ellipse', 'line', 'arrow'].includes(tool);
    if (tool) {
      Items.deselect();
      Status.mode('markup', hint(tool));
    } else {
      Status.modeOver('markup');
    }
  }

  // A stamp tool is taken up once its signature is set up or its picture chosen.
  async function take(name) {
    if (name && name !== tool && Sign.isStampTool(name) && !(await Sign.prepare(name))) return;
    choose(name);
  }

  function hint(name) {
    return {
      words: 'Drag across the words to mark.',
      stroke: 'Draw with the mouse.',
      rect: name === 'crop' ? 'Drag over the part of the page to keep.' : name === 'link' ? 'Drag over the place for the link.' : 'Drag to draw.',
      line: 'Drag from one end to the other.',
      click: 'Click where it goes.',
      stamp: 'Click where it goes, or drag the box it should fill.',
      blackout: 'Drag across words, or over an area, to remove it for good.',
    }[GESTURES[name]];
  }

  function pickColour(value) {
    colour = value;
    document.querySelectorAll('.mark-colour').forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.color === value)));
  }

  // ---- pointer to page

  function pagePoint(event, slot, page) {
    const box = slot.getBoundingClientRect();
    const x = (event.clientX - box.left) / box.width * page.w;
    const y = (event.clientY - box.top) / box.height * page.h;
    return [round(Math.min(page.w, Math.max(0, x))), round(Math.min(page.h, Math.max(0, y)))];
  }

  const rectOf = ([ax, ay], [bx, by]) => [Math.min(ax, bx), Math.min(ay, by), Math.max(ax, bx), Math.max(ay, by)];

  // ---- words between two points, one box per line in reading order

  function distance([x0, y0, x1, y1], [x, y]) {
    const dx = Math.max(x0 - x, 0, x - x1);
    const dy = Math.max(y0 - y, 0, y - y1);
    return dy > NEAR_LINE ? Infinity : dx + 3 * dy;
  }

  function nearestWord(words, point) {
    let best = -1;
    let bestDistance = Infinity;
    words.forEach((w, i) => {
      const d = distance(w, point);
      if (d < bestDistance) {
        best = i;
        bestDistance = d;
      }
    });
    return best;
  }

  function lineBoxes(words, from, to) {
    const a = nearestWord(words, from);
    const b = nearestWord(words, to);
    if (a < 0 || b < 0) return [];
    const boxes = new Map();   // block:line -> box, in the order first met
    for (let i = Math.min(a, b); i <= Math.max(a, b); i++) {
      const [x0, y0, x1, y1, , block, line] = words[i];
      const key = block + ':' + line;
      const box = boxes.get(key);
      boxes.set(key, box ? [Math.min(box[0], x0), Math.min(box[1], y0), Math.max(box[2], x1), Math.max(box[3], y1)] : [x0, y0, x1, y1]);
    }
    return [...boxes.values()];
  }

  // A black-out that starts on a word sweeps words, as Highlight does; elsewhere it is an area.
  const startsOnWord = (words, [x, y]) => (words || []).some(([x0, y0, x1, y1]) => x >= x0 && x <= x1 && y >= y0 && y <= y1);

  // ---- the preview drawn while dragging

  function svgNode(name, attributes) {
    const node = document.createElementNS(SVG, name);
    for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, String(v));
    return node;
  }

  function drawPreview() {
    const g = gesture;
    const colourShown = colour || (GESTURES[tool] === 'words' ? '#ffd91a' : '#1a73e8');
    const line = { stroke: colourShown, 'stroke-width': Number(el('mark-width').value), fill: 'none' };
    g.svg.replaceChildren();
    const kind = GESTURES[tool];
    const [x0, y0, x1, y1] = rectOf(g.start, g.at);
    if (kind === 'blackout') {
      const boxes = startsOnWord(g.words, g.start) ? lineBoxes(g.words, g.start, g.at) : [[x0, y0, x1, y1]];
      for (const [a, b, c, d] of boxes) {
        g.svg.append(svgNode('rect', { x: a, y: b, width: c - a, height: d - b, fill: '#000', opacity: 0.45 }));
      }
    } else if (kind === 'words') {
      for (const [a, b, c, d] of g.words ? lineBoxes(g.words, g.start, g.at) : []) {
        g.svg.append(svgNode('rect', { x: a, y: b, width: c - a, height: d - b, fill: colourShown, opacity: 0.4 }));
      }
    } else if (kind === 'stroke') {
      g.svg.append(svgNode('polyline', { ...line, points: g.points.map((p) => p.join(',')).join(' ') }));
    } else if (kind === 'rect' && tool === 'ellipse') {
      g.svg.append(svgNode('ellipse', { ...line, cx: (x0 + x1) / 2, cy: (y0 + y1) / 2, rx: (x1 - x0) / 2, ry: (y1 - y0) / 2 }));
    } else if (kind === 'rect' || kind === 'stamp') {
      g.svg.append(svgNode('rect', { ...line, x: x0, y: y0, width: x1 - x0, height: y1 - y0, 'stroke-dasharray': tool === 'rect' ? '' : '4 3' }));
    } else if (kind === 'line') {
      g.svg.append(svgNode('line', { ...line, x1: g.start[0], y1: g.start[1], x2: g.at[0], y2: g.at[1] }));
    }
  }

  // ---- a gesture on a page

  function begin(event) {
    if (!tool || event.button !== 0 || Dialogs.isOpen()) return;
    const slot = event.target.closest('.page-slot');
    const entry = Viewer.shown();
    if (!slot || !entry) return;
    event.preventDefault();
    const index = Number(slot.dataset.page);
    const page = entry.info.pages[index];
    const start = pagePoint(event, slot, page);
    const svg = svgNode('svg', { class: 'mark-preview', viewBox: `0 0 ${page.w} ${page.h}`, preserveAspectRatio: 'none' });
    slot.append(svg);
    gesture = { tool, index, page, slot, start, at: start, points: [start], svg, words: null, layout: null };
    if (GESTURES[tool] === 'words' || GESTURES[tool] === 'blackout') {
      const mine = gesture;
      mine.layout = Layouts.get(entry, index).then((layout) => {
        mine.words = layout ? layout.words : [];
        if (gesture === mine) drawPreview();
        return mine.words;
      });
    }
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', cancel);
  }

  function move(event) {
    if (!gesture) return;
    const at = pagePoint(event, gesture.slot, gesture.page);
    gesture.at = at;
    const last = gesture.points[gesture.points.length - 1];
    if (Math.hypot(at[0] - last[0], at[1] - last[1]) >= 0.5) gesture.points.push(at);
    drawPreview();
  }

  function stopListening() {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', end);
    window.removeEventListener('pointercancel', cancel);
  }

  function cancel() {
    stopListening();
    gesture?.svg.remove();
    gesture = null;
  }

  async function end(event) {
    if (!gesture) return;
    move(event);
    const g = gesture;
    cancel();
    const geometry = await geometryOf(g);
    if (!geometry) return;
    if (geometry.slip) return Status.set(geometry.slip);
    const kind = Sign.isStampTool(g.tool) ? Sign.kindOf(g.tool) : g.tool;
    const style = styleRecord();
    if (kind === 'mark') delete style.size;   // the size box is the text's: marks keep their own
    const answer = await Tools.edit('annotate', [g.index, kind, geometry, style]);
    if (answer && g.tool === 'crop' && tool === 'crop') choose(null);
  }

  // The tool's drawing as the app takes it; null when the person cancelled a dialog.
  async function geometryOf(g) {
    const kind = GESTURES[g.tool];
    const rect = rectOf(g.start, g.at);
    const small = rect[2] - rect[0] < SMALLEST || rect[3] - rect[1] < SMALLEST;
    if (kind === 'stamp') return Sign.geometry(g.tool, g.start, rect);
    if (kind === 'words') {
      const rects = lineBoxes(await g.layout, g.start, g.at);
      return rects.length ? { rects } : { slip: 'There are no words there to mark.' };
    }
    if (kind === 'blackout') {
      const words = await g.layout;
      if (startsOnWord(words, g.start)) return { rects: lineBoxes(words, g.start, g.at), text: true };
      return small ? { slip: hint(g.tool) } : { rect, text: false };
    }
    if (kind === 'stroke') return g.points.length > 1 ? { strokes: [g.points] } : { slip: 'Draw a little longer line.' };
    if (kind === 'line') {
      const long = Math.hypot(g.at[0] - g.start[0], g.at[1] - g.start[1]) >= SMALLEST;
      return long ? { p1: g.start, p2: g.at } : { slip: hint(g.tool) };
    }
    if (kind === 'rect' && small) return { slip: hint(g.tool) };
    if (g.tool === 'link') {
      const uri = await Dialogs.prompt({ title: 'Add a link', label: 'Web address', okLabel: 'Add link' });
      return uri === null ? null : { rect, uri };
    }
    if (kind === 'rect') return { rect };
    const text = await Dialogs.prompt({
      title: g.tool === 'note' ? 'Add a note' : 'Add a text box',
      label: g.tool === 'note' ? 'Note' : 'Text',
      okLabel: 'Add',
      lines: 4,
    });
    return text === null ? null : { pt: g.start, text };
  }

  // Escape: a drag under way stops, else the tool is put down. Answers whether it did anything.
  function escape() {
    if (gesture) cancel();
    else if (tool) choose(null);
    else return false;
    return true;
  }

  function init() {
    document.querySelectorAll('[data-tool]').forEach((b) => b.addEventListener('click', () => take(b.dataset.tool)));
    document.querySelectorAll('[data-sign-setup]').forEach((b) => b.addEventListener('click', () => Sign.setup(b.dataset.signSetup)));
    document.querySelectorAll('.mark-colour').forEach((b) => b.addEventListener('click', () => pickColour(b.dataset.color)));
    el('tool-edit-text').addEventListener('click', () => { if (tool) choose(null); });
    el('page-stack').addEventListener('pointerdown', begin);
    pickColour('');
    choose(null);
  }

  // No document on screen: the tool is put down.
  const follow = (entry) => { if (!entry && tool) choose(null); };
  const active = () => tool;

  const putDown = () => { if (tool) choose(null); };

  return { init, escape, follow, active, putDown };
})();
