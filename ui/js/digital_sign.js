// Digital signatures: the signing identity, signing a copy of the document (invisible or
// in a box dragged on the page), and the bar that says who signed a file that opens.
'use strict';

const DigitalSign = (() => {
  const make = (tag, props = {}, ...kids) => {
    const node = Object.assign(document.createElement(tag), props);
    node.append(...kids);
    return node;
  };
  const input = (name, type = 'text', value = '') => make('input', { name, type, value, spellcheck: false, autocomplete: type === 'password' ? 'new-password' : 'off' });
  const check = (name, checked) => make('input', { name, type: 'checkbox', checked });

  // A form dialog; `submit` answers a sentence to show (and stay open) or nothing to close.
  function formDialog(title, fields, okLabel, submit) {
    return new Promise((resolve) => {
      const dialog = make('dialog', { className: 'dialog dsign-dialog' }, make('h2', { textContent: title }));
      const form = make('form', { method: 'dialog' });
      const problem = make('p', { className: 'dialog-problem' });
      problem.setAttribute('role', 'alert');
      form.append(...fields, problem);
      const cancel = make('button', { type: 'button', className: 'btn', textContent: 'Cancel' });
      const ok = make('button', { type: 'submit', className: 'btn btn-primary', textContent: okLabel });
      form.append(make('div', { className: 'dialog-buttons' }, cancel, ok));
      const settle = (value) => {
        dialog.close();
        dialog.remove();
        resolve(value);
      };
      cancel.addEventListener('click', () => settle(null));
      dialog.addEventListener('cancel', (event) => { event.preventDefault(); settle(null); });
      form.addEventListener('submit', async (event) => {
        event.preventDefault();
        ok.disabled = true;
        const answer = await submit(form.elements);
        ok.disabled = false;
        if (answer && answer.problem) problem.textContent = answer.problem;
        else settle(answer);
      });
      dialog.append(form);
      document.body.append(dialog);
      dialog.showModal();
      form.querySelector('input')?.focus();
    });
  }

  async function setUp(identity) {
    if (identity.exists) {
      const sure = await Dialogs.ask({
        title: 'Replace your signing identity?',
        text: `Documents you signed as ${identity.name} stay valid, but the people you send new ones to need your new certificate.`,
        buttons: [{ label: 'Cancel', value: false }, { label: 'Replace', kind: 'danger', value: true }],
      });
      if (!sure) return null;
    }
    const F = Dialogs.field;
    return formDialog('Set up your signing identity', [
      F('Your name', input('name', 'text', identity.profile_name || '')),
      F('E-mail (optional)', input('email', 'email', identity.profile_email || '')),
      F('Organisation (optional)', input('org')),
      F('Country (optional)', input('country')),
      F('Password', input('password', 'password')),
      F('Password again', input('password2', 'password')),
    ], 'Set up', async (f) => {
      if (f.password.value !== f.password2.value) return { problem: "The two passwords don't match." };
      const answer = await Api.call('identity_create', f.name.value, f.password.value, f.email.value, f.org.value, f.country.value);
      if (answer.error) return { problem: answer.error };
      Status.set(answer.status);
      return answer;
    });
  }

  function identityCard(identity) {
    const exportButton = make('button', { type: 'button', className: 'btn', textContent: 'Export' });
    exportButton.addEventListener('click', async () => {
      const answer = await Api.call('identity_export');
      if (!answer.cancelled) Status.show(answer.status ? answer : { status: answer.error ? undefined : 'Saved ' + answer.saved, error: answer.error });
    });
    const change = make('button', { type: 'button', className: 'btn', textContent: 'New identity' });
    change.addEventListener('click', () => setUp(identity));
    return make('div', { className: 'identity-card' },
      make('span', { className: 'identity-initials', textContent: identity.initials || '?' }),
      make('span', { className: 'identity-name', textContent: `${identity.name} \u00b7 valid to ${identity.expires}` }),
      exportButton, change);
  }

  // Lets the person drag the box on a page; answers {page, rect} in display points or null.
  function dragBox() {
    const entry = Viewer.shown();
    if (!entry) return Promise.resolve(null);
    Status.mode('sign-box', 'Drag the box where your signature goes. Esc cancels.');
    return new Promise((resolve) => {
      let start = null;
      let ghost = null;
      const pages = entry.info.pages;
      const slotOf = (target) => pages.findIndex((_, i) => Viewer.slot(i) && Viewer.slot(i).contains(target));
      const point = (event, i) => {
        const box = Viewer.slot(i).getBoundingClientRect();
        return [(event.clientX - box.left) / box.width * pages[i].w, (event.clientY - box.top) / box.height * pages[i].h];
      };
      const finish = (value) => {
        document.removeEventListener('pointerdown', down, true);
        document.removeEventListener('pointermove', move, true);
        document.removeEventListener('pointerup', up, true);
        document.removeEventListener('keydown', key, true);
        ghost?.remove();
        Status.modeOver('sign-box');
        resolve(value);
      };
      const down = (event) => {
        const i = slotOf(event.target);
        if (i < 0) return;
        event.preventDefault();
        start = { i, at: point(event, i) };
        ghost = make('div', { className: 'sign-ghost' });
        Viewer.slot(i).append(ghost);
      };
      const move = (event) => {
        if (!start) return;
        const [x, y] = point(event, start.i);
        const [x0, y0] = start.at;
        const { w, h } = pages[start.i];
        Object.assign(ghost.style, {
          left: (100 * Math.min(x, x0) / w) + '%', top: (100 * Math.min(y, y0) / h) + '%',
          width: (100 * Math.abs(x - x0) / w) + '%', height: (100 * Math.abs(y - y0) / h) + '%',
        });
      };
      const up = (event) => {
        if (!start) return;
        const [x, y] = point(event, start.i);
        const [x0, y0] = start.at;
        if (Math.abs(x - x0) < 10 || Math.abs(y - y0) < 10) {
          finish({ page: start.i, rect: [x0, y0, x0 + 180, y0 + 60] });
        } else {
          finish({ page: start.i, rect: [Math.min(x, x0), Math.min(y, y0), Math.max(x, x0), Math.max(y, y0)] });
        }
      };
      const key = (event) => { if (event.key === 'Escape') finish(null); };
      document.addEventListener('pointerdown', down, true);
      document.addEventListener('pointermove', move, true);
      document.addEventListener('pointerup', up, true);
      document.addEventListener('keydown', key, true);
    });
  }

  async function signDialog(identity) {
    const F = Dialogs.field;
    const placed = make('label', { className: 'field-inline' }, check('place', false), ' Place on the page');
    const image = identity.has_signature_image
      ? [make('label', { className: 'field-inline' }, check('with_image', true), ' My handwritten signature')] : [];
    const chosen = await formDialog('Sign this document', [
      identityCard(identity),
      F('Password', input('password', 'password')),
      F('Reason', input('reason', 'text', identity.reason)),
      F('Location', input('location', 'text', identity.location)),
      make('label', { className: 'field-inline' }, check('timestamp', true), ' Internet time stamp'),
      make('label', { className: 'field-inline' }, check('lock', false), ' Lock the document against changes'),
      placed, ...image,
    ], 'Sign', async (f) => ({
      password: f.password.value, reason: f.reason.value, location: f.location.value,
      timestamp: f.timestamp.checked, lock: f.lock.checked, place: f.place.checked,
      with_image: f.with_image ? f.with_image.checked : false,
    }));
    if (!chosen) return;
    const options = { ...chosen };
    delete options.place;
    if (chosen.place) {
      const box = await dragBox();
      if (!box) return Status.set('');
      options.page = box.page;
      options.rect = box.rect.map((v) => Math.round(v * 100) / 100);
    }
    Status.busy('Signing\u2026');
    const answer = await Api.doc(null, 'sign_document', options);
    if (!Status.show(answer)) return;
    showSigned(answer);
  }

  function showSigned(answer) {
    const open = make('button', { type: 'button', className: 'btn', textContent: 'Open' });
    open.addEventListener('click', () => Opener.open(answer.signed));
    bar().replaceChildren(make('span', { textContent: answer.status }), open);
    bar().hidden = false;
    bar().dataset.level = 'ok';
  }

  async function start() {
    let identity = await Api.call('identity_get');
    if (identity.error) return Status.error(identity.error);
    if (!identity.exists) {
      const made = await setUp(identity);
      if (!made) return;
      identity = made;
    }
    if (identity.expired) {
      Status.error('Your signing identity has expired. Set up a new one (it takes a few seconds).');
      const made = await setUp({ ...identity, exists: false });
      if (!made) return;
      identity = made;
    }
    await signDialog(identity);
  }

  // ---- the bar after a signed file opens

  function bar() {
    let node = document.getElementById('sigbar');
    if (!node) {
      node = make('div', { id: 'sigbar', className: 'sigbar', hidden: true });
      node.setAttribute('role', 'status');
      document.querySelector('#docview .toolbar').after(node);
    }
    return node;
  }

  // The bar takes the worst level of the signature report, as its Details show it.
  async function afterOpen(record) {
    bar().hidden = true;
    if (!record || !record.signatures) return;
    const report = await Api.doc(null, 'verify_report');
    const list = (report && !report.error && report.signatures) || [];
    if (!list.length) return;
    const level = ['bad', 'warn'].find((l) => list.some((s) => s.level === l)) || 'ok';
    const names = [...new Set(list.map((s) => s.signer))].join(', ');
    const broken = list.find((s) => s.lock_broken);
    const locked = list.some((s) => s.lock === 1);
    const said = broken ? `The document was locked by ${broken.signer}'s signature, but it was changed afterwards - the lock is broken.` : {
      bad: `A signature in this file doesn't check out (${names}).`,
      warn: `Signed by ${names}, but someone added changes (such as form entries or notes) afterwards.`,
      ok: locked ? `Signed by ${names}, who locked the document against changes - any change you make breaks the lock.` : `Signed by ${names}.`,
    }[level];
    const details = make('button', { type: 'button', className: 'btn', textContent: 'Details' });
    details.addEventListener('click', showReport);
    bar().replaceChildren(make('span', { textContent: said }), details);
    bar().dataset.level = level;
    bar().hidden = false;
  }

  function reportContent(report) {
    const box = make('div', { className: 'sig-report' });
    for (const s of report.signatures) {
      const row = make('div', { className: 'sig-entry sig-' + s.level },
        make('p', { className: 'sig-sentence', textContent: s.sentence }),
        make('p', { className: 'sig-meta', textContent: [s.when, s.timestamped ? 'time-stamped' : '', s.locked ? 'locked by the signer' : ''].filter(Boolean).join(' \u00b7 ') }));
      if (s.can_trust) {
        const trust = make('button', { type: 'button', className: 'btn', textContent: `Trust ${s.signer}` });
        trust.addEventListener('click', async () => {
          const answer = await Api.doc(null, 'trust_signer', s.index, s.fingerprint);
          if (!Status.show(answer)) return;
          box.replaceWith(reportContent(answer));
        });
        row.append(trust);
      }
      box.append(row);
    }
    if (report.unsaved_edits) box.append(make('p', { className: 'sig-meta', textContent: 'Your unsaved changes are not part of this check.' }));
    const folder = make('button', { type: 'button', className: 'btn', textContent: 'Open trusted folder' });
    folder.addEventListener('click', () => Api.call('trusted_folder'));
    box.append(folder);
    return box;
  }

  async function showReport() {
    const report = await Api.doc(null, 'verify_report');
    if (!Status.show(report)) return;
    await Dialogs.ask({ title: `Signatures in ${report.file}`, content: reportContent(report), buttons: [{ label: 'Close', kind: 'primary', value: true }] });
  }

  function init() {
    document.getElementById('tool-sign')?.addEventListener('click', start);
  }

  return { init, afterOpen, start };
})();
