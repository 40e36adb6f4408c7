// Find personal details: what the rules on this computer find, by page and with its box on
// the page, ticked to be removed for good; the doubtful finds may be put to the
// quick-decisions service. Texts from the document are set as text, never as HTML.
'use strict';

const Personal = (() => {
  const $ = (id) => document.getElementById(id);
  const { el, button } = Dom;
  const SURE = 0.85;

  let dialog = null;
  let found = null;     // the last pii_scan record
  let service = null;   // {id, label, consent} of the decisions service the settings name, or null

  function clearMarks() { document.querySelectorAll('.pii-layer').forEach((layer) => layer.remove()); }

  function mark(item) {
    const shown = Viewer.shown();
    const slot = Viewer.slot(item.page);
    const page = shown && shown.info.pages[item.page];
    if (!slot || !page) return;
    let layer = slot.querySelector('.pii-layer');
    if (!layer) slot.append(layer = el('div', { className: 'pii-layer' }));
    const box = el('div', { className: 'pii-box', title: item.label, dataset: { id: String(item.id) } });
    Viewer.place(box, item.rect, page);
    layer.append(box);
  }

  function row(item) {
    const tick = el('input', { type: 'checkbox', className: 'pii-tick', checked: item.conf >= SURE, 'aria-label': `Remove ${item.label} ${item.text}` });
    const line = el('label', { className: 'pii-row', title: item.context, dataset: { id: String(item.id), kind: item.kind } },
      tick, el('span', { className: 'pii-label', textContent: item.label }), el('span', { className: 'pii-text', textContent: item.text }),
      el('span', { className: 'pii-conf', textContent: Math.round(item.conf * 100) + '%', title: 'How sure the finder is' }));
    if (item.ai) line.append(el('span', { className: 'fill-ai', textContent: 'AI', title: 'Rated by the quick-decisions service' }));
    // Clicking the find's words shows its place on the page.
    line.querySelector('.pii-text').addEventListener('click', () => Viewer.reveal(item.page, item.rect[1], 0.3));
    return line;
  }

  function paint() {
    clearMarks();
    const pages = [];
    for (const item of found.items) {
      if (!pages.length || pages[pages.length - 1].page !== item.page) pages.push({ page: item.page, rows: [] });
      pages[pages.length - 1].rows.push(row(item));
      mark(item);
    }
    $('pii-items').replaceChildren(...(pages.length
      ? pages.map((p) => el('section', { className: 'pii-page' }, el('h3', { textContent: 'Page ' + (p.page + 1) }), ...p.rows))
      : [el('p', { textContent: 'No personal details were found in this document.' })]));
    $('pii-note').textContent = found.ai_note || '';
    $('pii-note').hidden = !found.ai_note;
    $('pii-attached').textContent = found.attachments_note || '';
    $('pii-attached').hidden = !found.attachments_note;
    $('pii-no-details').hidden = found.details_saved;
    const doubtful = found.items.some((item) => item.conf < SURE && !item.ai);
    $('pii-ask').hidden = !(service && doubtful);
    if (service) $('pii-ask').textContent = `Ask ${service.label} about the doubtful ones`;
    $('pii-remove').disabled = !found.items.length;
  }

  async function loadService() {
    const settings = await Api.call('ai_settings_get');
    const cfg = settings.cfg;
    const id = cfg && cfg.enabled && cfg.decide ? cfg.decide.provider : 'none';
    const preset = id && id !== 'none' && settings.decide_presets ? settings.decide_presets[id] : null;
    service = preset ? { id, label: preset.label, consent: Boolean(cfg.consent && cfg.consent[id]) } : null;
  }

  async function scan(useAi = false, agree = false) {
    $('pii-items').replaceChildren(el('p', { textContent: 'Looking for personal details…' }));
    const answer = await Api.doc(null, 'pii_scan', useAi, agree);
    if (answer.error) {
      $('pii-items').replaceChildren(el('p', { className: 'dialog-problem', textContent: answer.error }));
      return;
    }
    found = answer;
    paint();
  }

  async function askService() {
    if (!service.consent) {
      const sure = await Dialogs.ask({
        title: `Ask ${service.label}?`,
        text: `Each doubtful find and its line go to ${service.label}, with every digit sent as #, to ask whether it is someone's personal detail. Nothing else leaves this PC.`,
        buttons: [{ label: 'Cancel', value: false }, { label: 'Agree and ask', value: true, kind: 'primary' }],
      });
      if (!sure) return;
      service.consent = true;
    }
    await scan(true, true);
  }

  function build() {
    const pointer = el('a', { href: '#', textContent: 'Add your details in Settings → My details' });
    dialog = el('dialog', { id: 'pii-dialog', className: 'dialog pii-dialog', ariaLabel: 'Find personal details' },
      el('h2', { textContent: 'Find personal details' }),
      el('p', { className: 'side-note', textContent: 'Found by rules on this PC. Tick what to take out of the file for good.' }),
      el('p', { id: 'pii-no-details', className: 'fill-pointer', hidden: true }, 'Your own name and address are looked for once they are saved. ', pointer),
      el('p', { id: 'pii-note', className: 'ai-note', role: 'status', hidden: true }),
      el('p', { id: 'pii-attached', className: 'side-note', hidden: true }),
      el('div', { id: 'pii-items', className: 'pii-items' }),
      el('div', { className: 'dialog-buttons' }, button('pii-ask', 'Ask about the doubtful ones'), button('pii-close', 'Close'),
        button('pii-remove', 'Remove ticked for good', 'btn-danger')));
    document.body.append(dialog);
    dialog.addEventListener('close', clearMarks);
    pointer.addEventListener('click', (event) => { event.preventDefault(); dialog.close(); Fill.openDetails(); });
    $('pii-close').addEventListener('click', () => dialog.close());
    $('pii-ask').addEventListener('click', askService);
    $('pii-remove').addEventListener('click', async () => {
      const ticked = [...dialog.querySelectorAll('.pii-row')].filter((r) => r.querySelector('.pii-tick').checked)
        .map((r) => found.items[Number(r.dataset.id)]);
      const answer = await Tools.edit('pii_redact', [ticked]);
      if (answer) dialog.close();
    });
  }

  async function open() {
    if (!Viewer.shown() || Dialogs.isOpen()) return;
    if (!dialog) build();
    dialog.showModal();
    await loadService();
    await scan();
  }

  function init() { $('tool-pii').addEventListener('click', open); }

  return { init, open };
})();
