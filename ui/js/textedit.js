// Fixing a word or retyping a paragraph: with "Edit text" on, the page's words become
// clickable; a click opens the edit dialog, which previews the new words in the document's
// own face, says whether they fit, and applies the change (undone like any other).
'use strict';

const TextEdit = (() => {
  const FONTS = ['Helvetica', 'Helvetica Bold', 'Times', 'Times Bold', 'Courier', 'Courier Bold'];
  const FIT_DELAY_MS = 180;
  const el = (id) => document.getElementById(id);
  const field = (label, control) => Dialogs.field(label, control);
  let on = false;
  let previewFonts = 0;   // each preview face gets a family name of its own

  const shownEntry = () => Viewer.shown();
  const slotOf = (index) => document.querySelector(`.page-slot[data-page="${index}"]`);

  // ---- the text layer: word boxes in display points, as shares of the page

  async function loadLayer(index) {
    const entry = shownEntry();
    const slot = slotOf(index);
    if (!entry || !slot) return;
    const stamp = Layouts.stampOf(entry);
    if (slot.querySelector('.text-layer')?.dataset.stamp === stamp) return;
    const layout = await Api.doc(entry.tab, 'page_layout', index);
    // A change meanwhile (an edit, undo) made these words old: its own load draws the new ones.
    if (layout.error || shownEntry() !== entry || !on || Layouts.stampOf(entry) !== stamp || slotOf(index) !== slot) return;
    const page = entry.info.pages[index];
    const layer = document.createElement('div');
    layer.className = 'text-layer';
    layer.dataset.stamp = stamp;
    for (const [x0, y0, x1, y1, text] of layout.words || []) {
      const word = document.createElement('button');
      word.type = 'button';
      word.className = 'text-word';
      word.title = 'Edit this text';
      word.setAttribute('aria-label', 'Edit "' + text + '"');
      word.dataset.x = String((x0 + x1) / 2);
      word.dataset.y = String((y0 + y1) / 2);
      word.dataset.text = text;
      Viewer.place(word, [x0, y0, x1, y1], page);
      layer.append(word);
    }
    slot.querySelector('.text-layer')?.remove();
    slot.append(layer);
  }

  function refreshLayers() {
    document.querySelectorAll('.text-layer').forEach((layer) => layer.remove());
    if (!on) return;
    document.querySelectorAll('.page-slot[data-rendered="true"]').forEach((slot) => loadLayer(Number(slot.dataset.page)));
  }

  function toggle() {
    on = !on && Boolean(shownEntry());
    el('tool-edit-text').setAttribute('aria-pressed', String(on));
    document.body.classList.toggle('editing-text', on);
    if (on) Status.mode('edit-text', 'Click a word to fix it or retype its paragraph.');
    else Status.modeOver('edit-text');
    refreshLayers();
  }

  // ---- the preview face

  // The document's own face as a web font; answers the CSS family to preview in.
  async function previewFamily(report, box) {
    const fallback = report.fallback || 'sans-serif';
    box.dataset.fontLoaded = 'false';
    if (!report.url) return fallback;
    const family = 'OzPreview' + (++previewFonts);
    try {
      const face = new FontFace(family, `url(${report.url})`, {
        weight: report.bold ? '700' : '400',
        style: report.italic ? 'italic' : 'normal',
      });
      document.fonts.add(await face.load());
      box.dataset.fontLoaded = 'true';
      return `"${family}", ${fallback}`;
    } catch (failure) {
      return fallback;
    }
  }

  // ---- the dialog

  function fitSentence(fit, size) {
    if (fit.error) return fit.error;
    let sentence;
    if (fit.fits) sentence = `Fits at ${size} pt.`;
    else if (fit.used === null || fit.used === undefined) sentence = 'Too long for the paragraph, even at 4 pt.';
    else sentence = `Too long at ${size} pt: it would be shrunk to ${fit.used} pt.`;
    if (fit.font) {
      sentence += ` Written in ${fit.font.name}`;
      sentence += fit.font.missing ? ` (the document's font lacks ${fit.font.missing}).` : '.';
    }
    return sentence;
  }

  async function openDialog(index, x, y) {
    const entry = shownEntry();
    const info = await Api.doc(entry.tab, 'text_info', index, x, y);
    if (!Status.show(info) || info.none) return;
    const font = info.font || {};
    const dialog = document.createElement('dialog');
    dialog.className = 'dialog text-dialog';
    const heading = document.createElement('h2');
    const form = document.createElement('form');
    form.method = 'dialog';

    const whole = document.createElement('input');
    whole.type = 'checkbox';
    whole.name = 'whole';
    whole.checked = !info.span && Boolean(info.block);
    whole.disabled = !info.span || !info.block;
    const text = document.createElement('textarea');
    text.name = 'text';
    text.rows = 4;
    text.spellcheck = true;
    const fontChoice = document.createElement('select');
    fontChoice.name = 'font';
    const own = document.createElement('option');
    own.value = 'original';
    own.textContent = `The document's own (${FontNames.family(font.family) || 'unknown'})`;
    fontChoice.append(own);
    for (const name of FONTS) {
      const option = document.createElement('option');
      option.value = option.textContent = name;
      fontChoice.append(option);
    }
    const size = document.createElement('input');
    size.type = 'number';
    size.name = 'size';
    size.min = '4';
    size.max = '400';
    // Sizes such as TeX's 9.9626 pt must not fail the form's step check.
    size.step = 'any';
    const keep = document.createElement('input');
    keep.type = 'checkbox';
    keep.name = 'keep';
    const keepField = field('Keep the old wording in a note', keep);
    keepField.classList.add('field-inline');
    const wholeField = field('The whole paragraph', whole);
    wholeField.classList.add('field-inline');

    const preview = document.createElement('p');
    preview.className = 'text-preview';
    const faceNote = document.createElement('p');
    faceNote.className = 'dialog-text text-face';
    faceNote.textContent = font.desc ? 'Written in ' + font.desc + '.' : '';
    const fitNote = document.createElement('p');
    fitNote.className = 'dialog-text text-fit';
    fitNote.setAttribute('aria-live', 'polite');
    const problem = document.createElement('p');
    problem.className = 'dialog-problem';
    problem.setAttribute('role', 'alert');

    const ownFamily = await previewFamily(font, preview);
    const target = () => (whole.checked ? info.block : info.span);

    function showMode() {
      heading.textContent = whole.checked ? 'Edit paragraph' : 'Fix word';
      const t = target();
      text.value = t.text;
      size.value = String(t.size);
      keepField.hidden = !whole.checked;
      showPreview();
    }

    let fitTimer = 0;
    function showPreview() {
      preview.textContent = text.value;
      preview.style.fontFamily = fontChoice.value === 'original' ? ownFamily : '';
      preview.dataset.face = fontChoice.value;
      preview.style.color = target().color || '#000';
      clearTimeout(fitTimer);
      fitNote.textContent = '';
      if (!whole.checked) return;
      fitTimer = setTimeout(async () => {
        const asked = Number(size.value);
        const fit = await Api.doc(entry.tab, 'paragraph_fit', index, x, y, text.value, asked, null, fontChoice.value);
        fitNote.textContent = fitSentence(fit, asked);
        fitNote.dataset.fits = String(Boolean(fit.fits));
      }, FIT_DELAY_MS);
    }

    const settle = () => {
      clearTimeout(fitTimer);
      dialog.close();
      dialog.remove();
    };
    const buttons = document.createElement('div');
    buttons.className = 'dialog-buttons';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.className = 'btn';
    cancel.textContent = 'Cancel';
    cancel.addEventListener('click', settle);
    const apply = document.createElement('button');
    apply.type = 'submit';
    apply.className = 'btn btn-primary';
    apply.textContent = 'Apply';
    buttons.append(cancel, apply);

    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const asked = Number(size.value);
      const answer = whole.checked
        ? await Api.doc(entry.tab, 'edit_paragraph', index, x, y, text.value, asked, null, fontChoice.value, keep.checked)
        : await Api.doc(entry.tab, 'fix_text', index, x, y, text.value, asked, fontChoice.value);
      if (answer.error) {
        problem.textContent = answer.error;
        return;
      }
      settle();
      Status.show(answer);
      Tools.take(answer, { follow: index });
      loadLayer(index);
    });
    whole.addEventListener('change', showMode);
    for (const input of [text, size, fontChoice]) input.addEventListener('input', showPreview);
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      settle();
    });

    form.append(wholeField, field('New text', text), field('Font', fontChoice), field('Size (pt)', size),
      preview, faceNote, fitNote, keepField, problem, buttons);
    dialog.append(heading, form);
    document.body.append(dialog);
    showMode();
    dialog.showModal();
    text.focus();
  }

  function init() {
    el('tool-edit-text').addEventListener('click', toggle);
    el('page-stack').addEventListener('click', (event) => {
      if (!on) return;
      const slot = event.target.closest('.page-slot');
      if (!slot) return;
      const index = Number(slot.dataset.page);
      const word = event.target.closest('.text-word');
      if (word) openDialog(index, Number(word.dataset.x), Number(word.dataset.y));
      else loadLayer(index);
    });
  }

  // The document on screen changed or was replaced: old word boxes no longer hold.
  const changed = () => refreshLayers();
  const off = () => { if (on) toggle(); };

  return { init, changed, off };
})();
