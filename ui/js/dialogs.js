// Small in-page dialogs: a question with buttons and a one-field form.
'use strict';

const Dialogs = (() => {
  function make(title, text) {
    const dialog = document.createElement('dialog');
    dialog.className = 'dialog';
    const heading = document.createElement('h2');
    heading.textContent = title;
    dialog.append(heading);
    if (text) {
      const p = document.createElement('p');
      p.className = 'dialog-text';
      p.textContent = text;
      dialog.append(p);
    }
    return dialog;
  }

  // A labelled control.
  function field(labelText, control) {
    const label = document.createElement('label');
    label.className = 'field';
    label.textContent = labelText;
    label.append(control);
    return label;
  }

  function buttonRow(buttons, onPick) {
    const row = document.createElement('div');
    row.className = 'dialog-buttons';
    for (const b of buttons) {
      const button = document.createElement('button');
      button.type = b.submit ? 'submit' : 'button';
      button.className = 'btn ' + (b.kind === 'primary' ? 'btn-primary' : b.kind === 'danger' ? 'btn-danger' : '');
      button.textContent = b.label;
      if (!b.submit) button.addEventListener('click', () => onPick(b.value));
      row.append(button);
    }
    return row;
  }

  // Shows the dialog; the busy line steps aside until the answer. Answers the dialog's close.
  function open(dialog, settle) {
    const release = Status.hold();
    document.body.append(dialog);
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      settle(null);
    });
    dialog.showModal();
    return () => {
      dialog.close();
      dialog.remove();
      release();
    };
  }

  // Answers the value of the chosen button, or null when the dialog is dismissed.
  // `content` is an element shown above the buttons.
  function ask({ title, text, buttons, content }) {
    return new Promise((resolve) => {
      const dialog = make(title, text);
      let close = null;
      const settle = (value) => {
        close();
        resolve(value);
      };
      if (content) dialog.append(content);
      dialog.append(buttonRow(buttons, settle));
      close = open(dialog, settle);
      dialog.querySelector('.btn-primary, .btn')?.focus();
    });
  }

  // A box of several lines; Ctrl+Enter (or the OK button) sends it, as Enter does in one line.
  function linesInput(lines, send) {
    const area = document.createElement('textarea');
    area.rows = lines;
    area.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        send();
      }
    });
    return area;
  }

  // One field. Answers its text, or null when cancelled. `check` may answer a sentence to
  // show under the field and keep the dialog open (for example a wrong password).
  // `lines` above 1 asks for text of several lines.
  function prompt({ title, text, label, value = '', type = 'text', okLabel = 'OK', check, name, lines = 1 }) {
    return new Promise((resolve) => {
      const dialog = make(title, text);
      const form = document.createElement('form');
      form.method = 'dialog';
      const input = lines > 1 ? linesInput(lines, () => form.requestSubmit()) : document.createElement('input');
      if (lines <= 1) input.type = type;
      input.value = value;
      input.name = name || 'value';
      input.autocomplete = type === 'password' ? 'current-password' : 'off';
      input.spellcheck = false;
      const problem = document.createElement('p');
      problem.className = 'dialog-problem';
      problem.setAttribute('role', 'alert');
      form.append(field(label, input), problem);
      let close = null;
      const settle = (answer) => {
        close();
        resolve(answer);
      };
      form.append(buttonRow([{ label: 'Cancel', value: null }, { label: okLabel, kind: 'primary', submit: true }], settle));
      form.addEventListener('submit', async (event) => {
        event.preventDefault();
        const problemText = check ? await check(input.value) : '';
        if (problemText) {
          problem.textContent = problemText;
          input.select();
          return;
        }
        settle(input.value);
      });
      dialog.append(form);
      close = open(dialog, settle);
      input.focus();
      input.select();
    });
  }

  // The file a save writes when the page sends a typed path: the app keeps one of the
  // `extensions` (any letter case) and otherwise puts the first in place of the typed one.
  function savedName(path, extensions) {
    const slash = path.lastIndexOf('/');
    const dot = path.lastIndexOf('.');
    const ext = dot > slash + 1 ? path.slice(dot).toLowerCase() : '';
    if (extensions.includes(ext)) return path;
    return (ext ? path.slice(0, dot) : path) + extensions[0];
  }

  // Developer mode's stand-in for the window's save dialog: a typed full path, and the
  // dialog's question when the file the save will write already exists. Answers the typed
  // path, or null when cancelled.
  // `written` may name the file another way (null: a file of its own, never one that exists).
  function savePath({ title, text = 'Type the full path of the file.', value = '', extensions,
    written = (path) => savedName(path, extensions) }) {
    return prompt({
      title, text, label: 'Save to', value, okLabel: 'Save',
      check: async (typed) => {
        const path = typed.trim();
        if (!path) return 'Type a path first.';
        const file = written(path);
        if (!file) return '';
        const look = await Api.call('file_info', [file]);
        const found = !look.error && look.files && look.files[0];
        if (!found || !found.exists) return '';
        if (found.is_dir) return 'That is a folder - type the name of a file.';
        const replace = await ask({
          title: 'Replace the file?',
          text: `A file named \u201c${found.name}\u201d already exists. Do you want to replace it?`,
          buttons: [{ label: 'Cancel', value: false }, { label: 'Replace', value: true, kind: 'danger' }],
        });
        return replace ? '' : 'Choose another name.';
      },
    }).then((path) => (path === null ? null : path.trim()));
  }

  const isOpen = () => Boolean(document.querySelector('dialog[open]'));

  // The choices of an open panel that the arrows go through, in order.
  const choices = (panel) => [...panel.querySelectorAll('button, input, select, a[href]')]
    .filter((c) => !c.disabled && c.getClientRects().length);

  // A panel that its button opens and closes, and a click anywhere else closes; it behaves as
  // the desktop's menus: Escape closes it and gives the focus back to its button, the arrows,
  // Home and End move through its choices, Enter chooses, and leaving it by Tab closes it.
  // Answers the panel's close.
  const popovers = new WeakMap();  // panel -> its close, so each choice that leaves it closes it alike

  function popover(toggle, panel) {
    if (popovers.has(panel)) return popovers.get(panel);
    const set = (open) => {
      const inside = panel.contains(document.activeElement);
      panel.hidden = !open;
      toggle.setAttribute('aria-expanded', String(open));
      if (!open && inside) toggle.focus();
    };
    const close = () => set(false);
    const move = (where) => {
      const list = choices(panel);
      if (!list.length) return;
      const at = list.indexOf(document.activeElement);
      const index = where === 'first' ? 0 : where === 'last' ? list.length - 1
        : at < 0 ? (where > 0 ? 0 : list.length - 1) : (at + where + list.length) % list.length;
      list[index].focus();
    };
    toggle.addEventListener('click', (event) => {
      event.stopPropagation();
      set(panel.hidden);
      if (!panel.hidden && event.detail === 0) move('first');   // opened from the keyboard
    });
    document.addEventListener('click', (event) => {
      if (!panel.hidden && !panel.contains(event.target)) close();
    });
    const KEYS = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1, Home: 'first', End: 'last' };
    document.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const closed = panel.hidden;
      if (closed && !(event.target === toggle && (event.key === 'ArrowDown' || event.key === 'ArrowUp'))) return;
      // A menu inside this one, open, has the keys; so has a dialog opened over the page.
      if (!closed && panel.querySelector('[aria-expanded="true"]')) return;
      if (document.querySelector('dialog[open]') && !panel.closest('dialog')) return;
      if (event.key === 'Escape') {
        set(false);
        toggle.focus();
      } else if (closed) {
        set(true);
        move(event.key === 'ArrowDown' ? 'first' : 'last');
      } else if (event.key in KEYS && !(event.target.matches?.('input[type="text"], input:not([type]), select'))) {
        move(KEYS[event.key]);
      } else {
        return;
      }
      event.preventDefault();
      event.stopImmediatePropagation();
    }, true);
    const leaving = (event) => {
      const to = event.relatedTarget;
      if (!panel.hidden && to && !panel.contains(to) && to !== toggle) set(false);
    };
    panel.addEventListener('focusout', leaving);
    toggle.addEventListener('focusout', leaving);
    popovers.set(panel, close);
    return close;
  }

  return { ask, prompt, savePath, savedName, isOpen, field, popover };
})();
