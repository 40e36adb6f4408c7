// The Share menu: printing, a final copy, a copy with a password or without one, and email
// with the check for private numbers first. Texts from the document are set as text.
'use strict';

const Share = (() => {
  const $ = (id) => document.getElementById(id);
  const { el } = Dom;
  let closeMenu = () => {};
  let busy = false;

  const info = () => (Viewer.shown() ? Viewer.shown().info : null);

  // One action at a time, with the menu closed; while pages are prepared for printing, it says so.
  function action(fn) {
    return async () => {
      closeMenu();
      if (printing) Status.tell('Printing is being prepared - wait for it or press Stop.');
      if (busy || !info()) return;
      busy = true;
      try {
        await fn();
      } finally {
        busy = false;
      }
    };
  }

  // ---- printing: the pages asked for, as pictures, then the browser's print dialog

  const AT_ONCE = 4;       // pages prepared together
  let printing = null;     // {stopped} while pages are prepared

  function pagesChoice(count) {
    const radio = (value, label, checked = false) => el('label', { className: 'print-choice' },
      el('input', { type: 'radio', name: 'print-pages', value, checked }), ' ', label);
    const range = el('input', { type: 'text', id: 'print-range', placeholder: `1-${count}`, 'aria-label': 'Pages to print', spellcheck: false });
    range.addEventListener('focus', () => { range.closest('label').querySelector('input[type="radio"]').checked = true; });
    const fields = el('fieldset', { className: 'print-pages-choice' }, el('legend', { textContent: 'Pages' }),
      radio('all', `All ${count} page${count === 1 ? '' : 's'}`, true), radio('this', `This page (${Viewer.page() + 1})`), radio('range', 'Pages'));
    fields.lastChild.append(' ', range);
    return fields;
  }

  // The indexes of the pages to print, or null when cancelled.
  async function askPages() {
    const count = info().pages.length;
    const choice = pagesChoice(count);
    const go = await Dialogs.ask({
      title: 'Print', content: choice,
      buttons: [{ label: 'Cancel', value: false }, { label: 'Print', value: true, kind: 'primary' }],
    });
    if (!go) return null;
    const how = choice.querySelector('input[name="print-pages"]:checked').value;
    if (how === 'all') return Array.from({ length: count }, (_, i) => i);
    if (how === 'this') return [Viewer.page()];
    const typed = choice.querySelector('#print-range').value;
    const pages = PageRanges.valid(typed) ? PageRanges.parse(typed, count) : [];
    if (!pages.length) Status.error(`Type the pages to print as in 1-3, 6 (this document has ${count}).`);
    return pages.length ? pages : null;
  }

  // Pictures of the pages, several asked for at once; null when stopped or refused.
  async function prepare(tab, pages) {
    const run = printing = { stopped: false };
    const sheets = [];
    let next = 0;
    let ready = 0;
    let problem = '';
    const say = () => Status.busy(`Getting page ${Math.min(ready + 1, pages.length)} of ${pages.length} ready to print…`,
      () => { run.stopped = true; });
    async function worker() {
      while (!run.stopped && !problem && next < pages.length) {
        const k = next++;
        const shot = await Api.doc(tab, 'print_page', pages[k]);
        if (shot.error) problem = shot.error;
        else sheets[k] = shot;
        ready++;
        say();
      }
    }
    say();
    try {
      await Promise.all(Array.from({ length: Math.min(AT_ONCE, pages.length) }, worker));
    } finally {
      printing = null;
    }
    if (problem) Status.error(problem);
    else if (run.stopped) Status.set('Printing stopped.');
    return problem || run.stopped ? null : sheets;
  }

  // After the next paint, or soon when the window draws nothing (hidden).
  const painted = () => new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(resolve));
    setTimeout(resolve, 250);
  });

  async function print() {
    const pages = await askPages();
    if (!pages) return;
    const sheets = await prepare(Tabs.current(), pages);
    if (!sheets) return;
    const holder = $('print-pages');
    await PrintSheets.fill(holder, sheets);
    // The window's print dialog holds the page still: the busy line goes before it opens.
    Status.busy(false);
    await painted();
    window.print();
    PrintSheets.empty(holder);
  }
  const printAction = action(print);   // Ctrl+P too

  // ---- copies

  async function finalCopy() {
    let answer = await Api.doc(null, 'final_copy', false);
    if (answer.needs_confirm) {
      const go = await Dialogs.ask({
        title: 'Make a final copy?', text: answer.message,
        buttons: [{ label: 'Cancel', value: false }, { label: 'Make the copy', value: true, kind: 'primary' }],
      });
      if (!go) return;
      answer = await Api.doc(null, 'final_copy', true);
    }
    Status.show(answer);
  }

  async function protect() {
    let made = null;
    const typed = await Dialogs.prompt({
      title: 'Protect with password',
      text: 'A copy is saved beside the document that asks for this password when it is opened.',
      label: 'Password', type: 'password', okLabel: 'Save the copy', name: 'new-password',
      check: async (password) => {
        const answer = await Api.doc(null, 'protect_copy', password);
        if (answer.error) return answer.error;
        made = answer;
        return '';
      },
    });
    if (typed !== null && made) Status.show(made);
  }

  const unprotect = async () => Status.show(await Api.doc(null, 'unprotect_copy'));

  // ---- email

  function clearMarks() { document.querySelectorAll('.share-layer').forEach((layer) => layer.remove()); }

  function markShown(items) {
    const shown = info();
    for (const item of items) {
      const slot = item.shown && Viewer.slot(item.page);
      if (!slot) continue;
      let layer = slot.querySelector('.share-layer');
      if (!layer) slot.append(layer = el('div', { className: 'share-layer' }));
      const box = el('div', { className: 'share-box', title: item.label });
      Viewer.place(box, item.shown, shown.pages[item.page]);
      layer.append(box);
    }
  }

  function findList(items) {
    return el('ul', { className: 'share-finds' }, ...items.map((item) => el('li', { className: 'share-find' },
      el('strong', { textContent: item.label }), ` on page ${item.page + 1}: `, el('span', { textContent: item.text }))));
  }

  // What to send: the file itself, a copy without the numbers, or nothing (null).
  async function checked(path) {
    const check = await Api.doc(null, 'share_check', path);
    const items = (check && check.items) || [];
    const unread = (check && check.attachments_note) || '';
    if (!items.length) {
      if (!unread) return path;
      const go = await Dialogs.ask({
        title: 'Attachments not looked through',
        text: `No private numbers are on the pages. ${unread}`,
        buttons: [{ label: 'Cancel', value: false }, { label: 'Email as it is', value: true, kind: 'primary' }],
      });
      return go ? path : null;
    }
    markShown(items);
    const n = items.length;
    const choice = await Dialogs.ask({
      title: 'Private numbers in this file',
      text: (n === 1
        ? "A private number is in the file you're about to email. A copy can go without it, blacked out for good."
        : `${n} private numbers are in the file you're about to email. A copy can go without them, blacked out for good.`)
        + (unread ? ` ${unread}` : ''),
      content: findList(items),
      buttons: [{ label: 'Cancel', value: null }, { label: 'Email as it is', value: 'as-is' },
        { label: 'Black out and email a copy', value: 'copy', kind: 'primary' }],
    });
    clearMarks();
    if (choice !== 'copy') return choice === 'as-is' ? path : null;
    const copy = await Api.doc(null, 'share_redacted_copy', path, items);
    return Status.show(copy) ? copy.saved : null;
  }

  async function email() {
    if (info().dirty && !(await Tools.save())) return;
    const now = info();
    const path = now.saved_to || (now.converted ? null : now.source);
    const send = path ? await checked(path) : undefined;
    if (send === null) return;
    Status.busy('Starting an email…');
    const answer = send ? await Api.doc(null, 'email_file', send) : await Api.doc(null, 'email_file');
    Status.show(answer);
  }

  function init() {
    closeMenu = Dialogs.popover($('tool-share'), $('share-panel'));
    $('tool-share').addEventListener('click', () => { $('share-unprotect').disabled = !(info() && info().locked); });
    const on = (id, fn) => $(id).addEventListener('click', fn);
    on('share-print', printAction);
    on('share-final', action(finalCopy));
    on('share-protect', action(protect));
    on('share-unprotect', action(unprotect));
    on('share-email', action(email));
  }

  return { init, print: printAction };
})();
