// Form boxes over the page: click a text box to type in it (Enter or leaving it fills it in),
// click a tick box or a round choice to tick or untick it, pick from a list.
'use strict';

const Fields = (() => {
  const LOCKED = "This box is locked by the form's author.";

  // The control for one form box, or null for a kind filled in elsewhere (signatures).
  function control(field, page, index) {
    if (!['text', 'check', 'radio', 'combo', 'list'].includes(field.kind)) return null;
    const box = document.createElement('button');
    box.type = 'button';
    box.className = 'field-control field-' + field.kind;
    box.dataset.xref = String(field.xref);
    box.dataset.name = field.name;
    const label = field.name || 'Form box';
    if (field.kind === 'check' || field.kind === 'radio') {
      box.setAttribute('aria-pressed', String(Boolean(field.checked)));
      box.title = (field.checked ? 'Untick ' : 'Tick ') + label;
    } else {
      box.title = 'Fill in ' + label;
    }
    box.setAttribute('aria-label', box.title);
    Viewer.place(box, field.rect, page);
    if (field.readonly) {
      box.disabled = true;
      box.title = LOCKED;
      return box;
    }
    box.addEventListener('click', () => open(box, field, page, index));
    return box;
  }

  function open(box, field, page, index) {
    if (field.kind === 'check' || field.kind === 'radio') {
      Tools.edit('set_field', [index, field.xref, !field.checked]);
      return;
    }
    const input = editor(field);
    input.className = 'field-input';
    Viewer.place(input, field.rect, page);
    // The document's text size, as shown at this zoom.
    const height = box.getBoundingClientRect().height;
    const size = field.size > 0 ? field.size * height / (field.rect[3] - field.rect[1]) : height * 0.6;
    input.style.fontSize = Math.max(8, Math.min(size, height * 0.8)) + 'px';
    box.hidden = true;
    box.after(input);
    input.focus();
    if (input.select) input.select();

    let settled = false;
    const finish = (send) => {
      if (settled) return;
      settled = true;
      input.remove();
      box.hidden = false;
      if (send && input.value !== (field.value || '')) Tools.edit('set_field', [index, field.xref, input.value]);
    };
    input.addEventListener('blur', () => finish(true));
    input.addEventListener('change', () => { if (input.tagName === 'SELECT') finish(true); });
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        finish(false);
      } else if (event.key === 'Enter' && !(input.tagName === 'TEXTAREA' && !event.ctrlKey)) {
        event.preventDefault();
        finish(true);
      }
    });
  }

  function editor(field) {
    if (field.kind === 'combo' || field.kind === 'list') {
      const select = document.createElement('select');
      for (const choice of field.choices || []) {
        const option = document.createElement('option');
        option.value = option.textContent = choice;
        select.append(option);
      }
      select.value = field.value || '';
      return select;
    }
    const input = document.createElement(field.multiline ? 'textarea' : 'input');
    if (!field.multiline) input.type = 'text';
    input.value = field.value || '';
    input.spellcheck = false;
    input.setAttribute('aria-label', field.name || 'Form box');
    if (field.maxlen > 0) input.maxLength = field.maxlen;
    return input;
  }

  return { control };
})();
