// Signatures, initials, pictures and marks stamped on pages: the setup dialog of each saved
// slot (draw, type or photo), the picture to place, and the record each stamp tool sends.
'use strict';

const Sign = (() => {
  const SLOT_OF = { signature: 'signature', initials: 'initials' };
  const MARKS = ['tick', 'cross', 'dot'];
  const TITLES = { signature: 'Your signature', initials: 'Your initials' };
  const DRAW_W = 520;
  const DRAW_H = 200;

  const saved = { signature: undefined, initials: undefined };   // undefined: not asked yet
  const savedPreview = { signature: null, initials: null };       // the app's picture of what is saved
  let picture = null;        // {path, preview, aspect}: the picture the Picture tool places
  let fonts = null;          // the handwriting faces offered, loaded once

  const make = (tag, props = {}, ...kids) => {
    const node = Object.assign(document.createElement(tag), props);
    node.append(...kids);
    return node;
  };
  const button = (label, onClick, kind = '') => {
    const b = make('button', { type: 'button', className: 'btn ' + kind, textContent: label });
    b.addEventListener('click', onClick);
    return b;
  };

  // ---- what the stamp tools send

  const isStampTool = (name) => Boolean(SLOT_OF[name]) || name === 'image' || MARKS.includes(name);

  function kindOf(name) {
    if (SLOT_OF[name]) return 'signature';
    if (MARKS.includes(name)) return 'mark';
    return name;
  }

  // The place as dragged (rect) and clicked (pt); the app takes a small drag for a click.
  function geometry(name, start, rect) {
    const place = { rect, pt: start };
    if (SLOT_OF[name]) return { ...place, slot: SLOT_OF[name] };
    if (MARKS.includes(name)) return { ...place, mark: name };
    return { ...place, path: picture ? picture.path : '' };
  }

  // Before a stamp tool is taken up: a slot with nothing saved is set up first, and the
  // Picture tool asks for its picture. Answers false when the person cancelled.
  async function prepare(name) {
    if (SLOT_OF[name]) {
      await learn(name);
      return saved[name] ? true : setup(name);
    }
    if (name === 'image') return choosePicture();
    return true;
  }

  // What the app has saved in a slot, asked once a page load.
  async function learn(slot) {
    if (saved[slot] !== undefined) return;
    const answer = await Api.call('signature_get', slot);
    if (answer.error) return;
    saved[slot] = answer.signature || null;
    savedPreview[slot] = answer.preview || null;
  }

  // ---- choosing a picture file

  // The picker in the window; developer mode has none, so a path box instead.
  async function pickPath(title) {
    if (Api.hasBridge() && !App.dev) {
      const answer = await Api.call('pick_files', 'image', false);
      if (answer.error) Status.error(answer.error);
      const path = (answer.paths || [])[0];
      return path || null;
    }
    const path = await Dialogs.prompt({ title, label: 'Path of the picture', okLabel: 'Use picture' });
    return path && path.trim() ? path.trim() : null;
  }

  async function choosePicture() {
    const path = await pickPath('Choose a picture');
    if (!path) return false;
    const info = await Api.call('image_info', path);
    if (info.error) {
      Status.error(info.error);
      return false;
    }
    const shown = make('img', { className: 'sign-picture', alt: 'The picture to place', src: info.preview });
    const go = await Dialogs.ask({
      title: 'Place this picture',
      text: 'Click the page where it goes, or drag the box it should fill.',
      content: shown,
      buttons: [{ label: 'Cancel', value: false }, { label: 'Place it', value: true, kind: 'primary' }],
    });
    if (!go) return false;
    picture = { path, ...info };
    return true;
  }

  // ---- the setup dialog

  async function faces() {
    if (fonts) return fonts;
    const answer = await Api.call('signature_fonts');
    fonts = answer.fonts || [];
    for (const f of fonts) {
      try {
        const face = new FontFace('sig-' + f.id, `url(${f.url})`);
        document.fonts.add(await face.load());
      } catch (failure) {
        console.warn('handwriting face not loaded', f.label, failure);
      }
    }
    return fonts;
  }

  // A canvas drawn on with the mouse, a pen or a finger; strokes kept as fractions.
  function drawPad(onChange) {
    const canvas = make('canvas', { className: 'sign-pad', width: DRAW_W, height: DRAW_H });
    canvas.setAttribute('aria-label', 'Draw here');
    const strokes = [];
    let current = null;
    const at = (event) => {
      const box = canvas.getBoundingClientRect();
      return [Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)), Math.min(1, Math.max(0, (event.clientY - box.top) / box.height))];
    };
    const paint = (colour) => {
      const g = canvas.getContext('2d');
      g.clearRect(0, 0, DRAW_W, DRAW_H);
      g.strokeStyle = colour;
      g.lineWidth = 3;
      g.lineJoin = g.lineCap = 'round';
      for (const s of strokes) {
        g.beginPath();
        s.forEach(([x, y], i) => (i ? g.lineTo(x * DRAW_W, y * DRAW_H) : g.moveTo(x * DRAW_W, y * DRAW_H)));
        g.stroke();
      }
    };
    canvas.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      canvas.setPointerCapture(event.pointerId);
      current = [at(event)];
      strokes.push(current);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!current) return;
      current.push(at(event));
      paint(pad.colour);
    });
    const finish = () => {
      if (!current) return;
      current = null;
      onChange();
    };
    canvas.addEventListener('pointerup', finish);
    canvas.addEventListener('pointercancel', finish);
    const pad = {
      canvas, strokes, colour: '#1a237e', paint,
      clear() { strokes.length = 0; paint(pad.colour); onChange(); },
    };
    return pad;
  }

  // The saved slot is known first, so the dialog shows it and offers Remove.
  async function setup(slot) {
    await learn(slot);
    return new Promise((resolve) => {
      const dialog = make('dialog', { className: 'dialog sign-dialog' });
      dialog.dataset.slot = slot;
      let mode = 'draw';
      let typedFace = '';
      let photoPath = '';
      let previewTurn = 0;
      const problem = make('p', { className: 'dialog-problem' });
      problem.setAttribute('role', 'alert');
      const preview = make('img', { className: 'sign-preview', alt: 'Preview' });
      preview.hidden = true;
      const colour = make('input', { type: 'color', value: saved[slot]?.colour || '#1a237e', id: 'sign-colour' });
      const name = make('input', { type: 'text', id: 'sign-name', autocomplete: 'off', spellcheck: false });
      name.value = saved[slot]?.name || '';
      const pad = drawPad(() => refresh());
      const faceRow = make('div', { className: 'sign-faces', role: 'group' });
      const photoRow = make('div', { className: 'sign-photo' });
      const panes = {
        draw: make('div', { className: 'sign-pane' }, pad.canvas, button('Clear', () => pad.clear())),
        type: make('div', { className: 'sign-pane' }, Dialogs.field(slot === 'initials' ? 'Your initials' : 'Your name', name), faceRow),
        photo: make('div', { className: 'sign-pane' }, make('p', { className: 'dialog-text', textContent: `A photo of your ${slot === 'initials' ? 'initials' : 'signature'} in dark ink on light paper.` }), photoRow),
      };
      const modes = make('div', { className: 'sign-modes', role: 'tablist' });
      for (const [key, label] of [['draw', 'Draw'], ['type', 'Type'], ['photo', 'Photo']]) {
        const b = button(label, () => show(key));
        b.dataset.mode = key;
        b.setAttribute('role', 'tab');
        modes.append(b);
      }

      const record = () => {
        if (mode === 'draw') return { type: 'ink', strokes: pad.strokes.filter((s) => s.length > 1), colour: colour.value };
        if (mode === 'type') return { type: 'typed', name: name.value, font: typedFace, colour: colour.value };
        return { type: 'image', path: photoPath };
      };

      // The app draws the preview as it will stamp it; a stale answer is dropped.
      async function refresh() {
        pad.colour = colour.value;
        pad.paint(colour.value);
        const turn = ++previewTurn;
        const r = record();
        const empty = (r.type === 'ink' && !r.strokes.length) || (r.type === 'typed' && !r.name.trim()) || (r.type === 'image' && !r.path);
        if (empty) {
          // Nothing new yet: what is saved stays, so show it.
          preview.hidden = !savedPreview[slot];
          if (savedPreview[slot]) preview.src = savedPreview[slot];
          return;
        }
        const answer = await Api.call('signature_preview', r);
        if (turn !== previewTurn) return;
        problem.textContent = answer.error || '';
        preview.hidden = Boolean(answer.error);
        if (!answer.error) preview.src = answer.preview;
      }

      function show(key) {
        mode = key;
        for (const [k, pane] of Object.entries(panes)) pane.hidden = k !== key;
        modes.querySelectorAll('[data-mode]').forEach((b) => b.setAttribute('aria-selected', String(b.dataset.mode === key)));
        problem.textContent = '';
        refresh();
      }

      function pickFace(id) {
        typedFace = id;
        faceRow.querySelectorAll('[data-face]').forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.face === id)));
        refresh();
      }

      async function fillFaces() {
        const offered = await faces();
        const plain = button(name.value || 'Plain', () => pickFace(''));
        plain.dataset.face = '';
        faceRow.replaceChildren(plain);
        for (const f of offered) {
          const b = button(name.value || FontNames.family(f.label), () => pickFace(f.id));
          b.dataset.face = f.id;
          b.title = FontNames.family(f.label);
          b.style.fontFamily = `'sig-${f.id}', cursive`;
          faceRow.append(b);
        }
        pickFace(offered.length ? offered[0].id : '');
      }
      name.addEventListener('input', () => {
        faceRow.querySelectorAll('[data-face]').forEach((b) => { b.textContent = name.value || b.title || 'Plain'; });
        refresh();
      });
      colour.addEventListener('input', () => refresh());

      async function choosePhoto() {
        const path = await pickPath(`Choose a photo of your ${slot === 'initials' ? 'initials' : 'signature'}`);
        if (!path) return;
        photoPath = path;
        refresh();
      }
      photoRow.append(button('Choose photo…', choosePhoto));

      const settle = (value) => {
        dialog.close();
        dialog.remove();
        resolve(value);
      };
      async function save() {
        const answer = await Api.call('signature_set', record(), slot);
        if (answer.error) {
          problem.textContent = answer.error;
          return;
        }
        saved[slot] = answer.signature;
        savedPreview[slot] = answer.preview || null;
        Status.set(slot === 'initials' ? 'Initials saved.' : 'Signature saved.');
        settle(true);
      }
      async function removeSaved() {
        const answer = await Api.call('signature_clear', slot);
        if (!Status.show(answer)) return;
        saved[slot] = null;
        savedPreview[slot] = null;
        settle(false);
      }

      const buttons = make('div', { className: 'dialog-buttons' });
      if (saved[slot]) buttons.append(button('Remove', removeSaved, 'btn-danger sign-remove'));
      buttons.append(button('Cancel', () => settle(Boolean(saved[slot]))), button('Save', save, 'btn-primary sign-save'));
      dialog.append(
        make('h2', { textContent: TITLES[slot] }),
        modes, panes.draw, panes.type, panes.photo,
        Dialogs.field('Ink colour', colour),
        preview, problem, buttons,
      );
      document.body.append(dialog);
      dialog.addEventListener('cancel', (event) => {
        event.preventDefault();
        settle(Boolean(saved[slot]));
      });
      dialog.showModal();
      fillFaces();
      show(saved[slot]?.type === 'typed' ? 'type' : 'draw');
    });
  }

  return { isStampTool, kindOf, geometry, prepare, setup };
})();
