// My details (Settings → My details) and filling the form on screen from them. Every text that
// comes from the document, the details or the AI is set as text, never as HTML.
'use strict';

const Fill = (() => {
  const $ = (id) => document.getElementById(id);

  const { el, button } = Dom;

  // ---- My details ----
  let detailsDialog = null;

  function customRow(item = { label: '', value: '' }) {
    const row = el('div', { className: 'details-custom-row' },
      el('input', { type: 'text', className: 'custom-label', value: item.label, placeholder: 'What it is', 'aria-label': 'Item name' }),
      el('input', { type: 'text', className: 'custom-value', value: item.value, placeholder: 'Its value', 'aria-label': 'Item value' }));
    const remove = el('button', { type: 'button', className: 'btn btn-quiet', textContent: 'Remove' });
    remove.addEventListener('click', () => row.remove());
    row.append(remove);
    return row;
  }

  function paintDetails(record) {
    const form = $('details-fields');
    form.replaceChildren();
    let group = null;
    for (const f of record.fields) {
      if (!group || group.dataset.group !== f.group) {
        group = el('fieldset', { className: 'details-group', dataset: { group: f.group } }, el('legend', { textContent: f.group }));
        form.append(group);
      }
      const input = el('input', { id: 'detail-' + f.key, dataset: { key: f.key }, autocomplete: 'off', spellcheck: false });
      input.type = f.key === 'date_of_birth' ? 'date' : f.key === 'email' ? 'email' : 'text';
      input.value = record.details[f.key] || '';
      const line = el('label', { className: 'field' }, f.label, input);
      if (f.sensitive) {
        // Hidden until asked for, so a glance at the screen doesn't show them.
        if (input.type === 'text') {
          input.type = 'password';
        } else {
          input.dataset.hiddenType = input.type;
          input.hidden = true;
        }
        const show = el('button', { type: 'button', className: 'btn btn-quiet details-show', textContent: 'Show' });
        show.addEventListener('click', () => {
          const hidden = input.type === 'password' || input.hidden;
          if (input.dataset.hiddenType) input.hidden = !hidden;
          else input.type = hidden ? 'text' : 'password';
          show.textContent = hidden ? 'Hide' : 'Show';
        });
        line.append(show);
      }
      group.append(line);
    }
    $('details-custom').replaceChildren(...(record.custom || []).map(customRow));
  }

  function gathered() {
    const details = {};
    document.querySelectorAll('#details-fields input[data-key]').forEach((input) => { details[input.dataset.key] = input.value; });
    const custom = [...document.querySelectorAll('.details-custom-row')].map((row) => ({
      label: row.querySelector('.custom-label').value, value: row.querySelector('.custom-value').value,
    }));
    return [details, custom];
  }

  function buildDetails() {
    const addCustom = button('details-add', 'Add an item');
    detailsDialog = el('dialog', { id: 'my-details', className: 'dialog details-dialog', ariaLabel: 'My details' },
      el('h2', { textContent: 'My details' }),
      el('p', { className: 'details-note', textContent: 'Kept on this computer only, for filling in forms. The AI never sees them.' }),
      el('div', { id: 'details-fields' }),
      el('h3', { textContent: 'Your own items' }),
      el('div', { id: 'details-custom' }), addCustom,
      el('p', { id: 'details-status', className: 'details-status', role: 'status' }),
      el('div', { className: 'dialog-buttons' },
        button('details-clear', 'Delete my details', 'btn-danger'), button('details-save', 'Save', 'btn-primary'),
        button('details-close', 'Close')));
    document.body.append(detailsDialog);
    addCustom.addEventListener('click', () => $('details-custom').append(customRow()));
    $('details-close').addEventListener('click', () => detailsDialog.close());
    $('details-save').addEventListener('click', async () => {
      const answer = await Api.call('details_set', ...gathered());
      if (answer.error) { $('details-status').textContent = answer.error; return; }
      paintDetails(answer);
      $('details-status').textContent = answer.status;
    });
    $('details-clear').addEventListener('click', async () => {
      const sure = await Dialogs.ask({
        title: 'Delete my details?', text: 'Your saved details will be deleted from this computer.',
        buttons: [{ label: 'Cancel', value: false }, { label: 'Delete', value: true, kind: 'danger' }],
      });
      if (!sure) return;
      const answer = await Api.call('details_clear');
      if (answer.error) { $('details-status').textContent = answer.error; return; }
      paintDetails(answer);
      $('details-status').textContent = answer.status;
    });
  }

  async function openDetails() {
    const got = await Api.call('details_get');
    if (got.error) return Status.error(got.error);
    if (!detailsDialog) buildDetails();
    paintDetails(got);
    $('details-status').textContent = '';
    if (!detailsDialog.open) detailsDialog.showModal();
  }

  // ---- Filling ----
  let fillDialog = null;
  let plan = null;

  function clearMarks() { document.querySelectorAll('.fill-layer').forEach((layer) => layer.remove()); }

  function markSlot(item) {
    const shown = Viewer.shown();
    const slot = Viewer.slot(item.page);
    const page = shown && shown.info.pages[item.page];
    if (!slot || !page) return;
    let layer = slot.querySelector('.fill-layer');
    if (!layer) slot.append(layer = el('div', { className: 'fill-layer' }));
    const mark = el('div', { className: 'fill-slot', title: item.label });
    const size = item.size || 10;
    Viewer.place(mark, [item.at[0], item.at[1], item.at[0] + 120, item.at[1] + size * 1.35 + 4], page);
    layer.append(mark);
  }

  function paintPlan() {
    const rows = plan.items.map((item, n) => {
      const tick = el('input', { type: 'checkbox', className: 'fill-tick', checked: Boolean(item.value), 'aria-label': 'Fill ' + item.label });
      const value = el('input', { type: 'text', className: 'fill-value', value: item.value || '', 'aria-label': item.label });
      value.addEventListener('input', () => { tick.checked = value.value.trim() !== ''; });
      const label = el('span', { className: 'fill-label', textContent: item.label });
      const row = el('div', { className: 'fill-row', dataset: { index: String(n), name: item.name || '' } }, tick, label, value);
      if (item.source === 'ai') row.append(el('span', { className: 'fill-ai', textContent: 'AI', title: 'Matched by the AI from the box\'s label' }));
      if (item.kind === 'paper') markSlot(item);
      return row;
    });
    $('fill-rows').replaceChildren(...(rows.length ? rows : [el('p', { textContent: 'No boxes to fill were found in this document.' })]));
    $('fill-ai-note').textContent = plan.ai_note || '';
    $('fill-ai-note').hidden = !plan.ai_note;
    $('fill-no-details').hidden = plan.details_saved;
    // Nothing to fill: nothing to tick, and the AI already looked.
    $('fill-apply').disabled = rows.length === 0;
    $('fill-use-ai').closest('label').hidden = rows.length === 0 && $('fill-use-ai').checked;
  }

  async function loadPlan() {
    clearMarks();
    $('fill-rows').replaceChildren(el('p', { textContent: 'Reading the form…' }));
    $('fill-apply').disabled = true;   // until there is something to tick
    const answer = await Api.doc(null, 'fill_plan', $('fill-use-ai').checked);
    if (answer.error) { $('fill-rows').replaceChildren(el('p', { className: 'dialog-problem', textContent: answer.error })); return; }
    plan = answer;
    paintPlan();
  }

  function buildFill() {
    const useAi = el('input', { type: 'checkbox', id: 'fill-use-ai', checked: true });
    const pointer = el('a', { href: '#', id: 'fill-open-details', textContent: 'Add your details in Settings → My details' });
    fillDialog = el('dialog', { id: 'fill-dialog', className: 'dialog fill-dialog', ariaLabel: 'Fill from my details' },
      el('h2', { textContent: 'Fill from my details' }),
      el('p', { id: 'fill-no-details', className: 'fill-pointer', hidden: true }, 'No details are saved yet. ', pointer),
      el('label', { className: 'ai-check' }, useAi, ' Let the AI match boxes from their labels (your details are never sent)'),
      el('p', { id: 'fill-ai-note', className: 'ai-note', role: 'status', hidden: true }),
      el('div', { id: 'fill-rows', className: 'fill-rows' }),
      el('div', { className: 'dialog-buttons' }, button('fill-cancel', 'Close'), button('fill-apply', 'Fill ticked boxes', 'btn-primary')));
    document.body.append(fillDialog);
    fillDialog.addEventListener('close', clearMarks);
    useAi.addEventListener('change', loadPlan);
    pointer.addEventListener('click', (event) => { event.preventDefault(); fillDialog.close(); openDetails(); });
    $('fill-cancel').addEventListener('click', () => fillDialog.close());
    $('fill-apply').addEventListener('click', async () => {
      const items = [...document.querySelectorAll('.fill-row')].filter((row) => row.querySelector('.fill-tick').checked)
        .map((row) => ({ ...plan.items[Number(row.dataset.index)], value: row.querySelector('.fill-value').value }));
      const answer = await Tools.edit('fill_apply', [items]);
      if (answer) fillDialog.close();
    });
  }

  async function openFill() {
    if (!Viewer.shown() || Dialogs.isOpen()) return;
    if (!fillDialog) buildFill();
    fillDialog.showModal();
    await loadPlan();
  }

  function init() {
    const closeSettings = Dialogs.popover($('settings-button'), $('settings-panel'));
    $('settings-my-details').addEventListener('click', () => {
      closeSettings();
      openDetails();
    });
    $('tool-fill').addEventListener('click', openFill);
  }

  return { init, openDetails, openFill };
})();
