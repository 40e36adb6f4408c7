// Settings → AI assistant: on or off, joining with an invitation, the service, its address,
// key and model, the connection test, and the quick-decisions service. Every text that comes
// from a service or the relay is set as text, never as HTML. A saved key is never shown: no
// call returns one.
'use strict';

const AiSettings = (() => {
  let record = null;     // the last ai_settings_get record
  let dialog = null;
  let relayInfo = null;  // what the relay said about the person, once asked
  const $ = (id) => document.getElementById(id);

  const { el, button } = Dom;

  const row = (...kids) => el('div', { className: 'ai-row' }, ...kids);
  const labelled = (text, control) => el('label', { className: 'field' }, text, control);
  const check = (id, text) => el('label', { className: 'ai-check' }, el('input', { type: 'checkbox', id }), ' ' + text);

  function build() {
    const provider = el('select', { id: 'ai-provider' });
    const models = el('datalist', { id: 'ai-models' });
    const model = el('input', { id: 'ai-model', type: 'text', autocomplete: 'off', spellcheck: false });
    model.setAttribute('list', 'ai-models');
    const key = el('input', { id: 'ai-key', type: 'password', autocomplete: 'off', spellcheck: false });
    const decide = el('select', { id: 'ai-decide' });
    const body = el('div', { className: 'ai-body' },
      check('ai-enabled', 'Use the AI assistant'),
      el('section', { className: 'ai-invite', ariaLabel: 'Invitation' },
        el('h3', { textContent: 'Got an invitation?' }),
        row(el('textarea', { id: 'ai-invitation', rows: 2, spellcheck: false, placeholder: 'Paste the invitation you were sent' }),
          button('ai-join', 'Join', 'btn-primary')),
        el('p', { id: 'ai-relay', className: 'ai-relay', hidden: true })),
      labelled('AI service', provider),
      el('p', { id: 'ai-note', className: 'ai-note' }),
      el('div', { id: 'ai-address-row' }, labelled('Address', el('input', { id: 'ai-address', type: 'url', spellcheck: false, autocomplete: 'off' }))),
      el('div', { id: 'ai-key-row' },
        labelled('Key', key),
        row(button('ai-key-save', 'Save', 'btn-primary'), button('ai-key-clear', 'Remove'),
          el('span', { id: 'ai-key-state', className: 'ai-key-state' }),
          el('a', { id: 'ai-key-page', href: '#', className: 'ai-link', textContent: 'Get a key' }))),
      labelled('Model', model), models,
      row(button('ai-load-models', 'Load models'), el('span', { id: 'ai-model-note', className: 'ai-note' })),
      row(button('ai-test', 'Test connection'), el('span', { id: 'ai-result', className: 'ai-result', role: 'status' })),
      check('ai-show-sent', 'Show what is sent'),
      check('ai-warn-scans', 'Warn before pictures of scanned pages are sent'),
      el('section', { className: 'ai-decide', ariaLabel: 'Quick decisions' },
        el('h3', { textContent: 'Quick decisions' }),
        labelled('Service', decide),
        labelled('Model', el('input', { id: 'ai-decide-model', type: 'text', spellcheck: false, autocomplete: 'off' }))),
      el('p', { id: 'ai-problem', className: 'dialog-problem', role: 'alert' }));
    dialog = el('dialog', { id: 'ai-settings', className: 'dialog ai-dialog', ariaLabel: 'AI assistant' },
      el('h2', { textContent: 'AI assistant' }), body,
      el('div', { className: 'dialog-buttons' }, button('ai-close', 'Close', 'btn-primary')));
    document.body.append(dialog);
    wire();
  }

  function wire() {
    $('ai-close').addEventListener('click', () => dialog.close());
    $('ai-enabled').addEventListener('change', (e) => save({ enabled: e.target.checked }));
    $('ai-show-sent').addEventListener('change', (e) => save({ show_sent: e.target.checked }));
    $('ai-warn-scans').addEventListener('change', (e) => save({ warn_scans: e.target.checked }));
    $('ai-provider').addEventListener('change', (e) => save({ provider: e.target.value }));
    $('ai-address').addEventListener('change', (e) => save({ base_urls: { [chosen()]: e.target.value.trim() } }));
    $('ai-model').addEventListener('change', (e) => save({ models: { [chosen()]: e.target.value.trim() } }));
    $('ai-decide').addEventListener('change', saveDecide);
    $('ai-decide-model').addEventListener('change', saveDecide);
    $('ai-key-save').addEventListener('click', saveKey);
    $('ai-key').addEventListener('keydown', (e) => { if (e.key === 'Enter') saveKey(); });
    $('ai-key-clear').addEventListener('click', async () => answer(await Api.call('ai_key_clear', chosen())));
    $('ai-key-page').addEventListener('click', async (e) => {
      e.preventDefault();
      const opened = await Api.call('ai_open_key_page', chosen());
      if (opened.error) problem(opened.error);
    });
    $('ai-load-models').addEventListener('click', loadModels);
    $('ai-test').addEventListener('click', testConnection);
    $('ai-join').addEventListener('click', join);
  }

  const chosen = () => record.cfg.provider;
  const preset = () => record.presets[chosen()] || {};

  function problem(sentence) {
    $('ai-problem').textContent = sentence || '';
    if (sentence) Status.error(sentence);
  }

  // A call's answer: the new record is shown, its status or error said.
  function answer(got) {
    if (got.error) {
      problem(got.error);
      return false;
    }
    problem('');
    record = got;
    paint();
    if (got.status) Status.set(got.status);
    return true;
  }

  // Saves go one after another, and what uses the settings waits for them: a model typed
  // and then "Test connection" at once must test that model.
  let saving = Promise.resolve();
  function save(patch) {
    const done = saving.then(async () => {
      const got = await Api.call('ai_settings_set', patch);
      if (!answer(got)) paint();  // a refusal changed nothing: show what is saved
    });
    saving = done.catch(() => {});
    return done;
  }

  function saveDecide() {
    save({ decide: { provider: $('ai-decide').value, model: $('ai-decide-model').value } });
  }

  async function saveKey() {
    const key = $('ai-key');
    if (!key.value.trim()) return;
    await saving;
    const got = await Api.call('ai_key_set', chosen(), key.value);
    if (answer(got)) key.value = '';
  }

  async function loadModels() {
    await saving;
    Status.busy('Asking the service for its models\u2026');
    const got = await Api.call('ai_models', chosen());
    Status.busy(false);
    if (got.error) return problem(got.error);
    problem('');
    const list = $('ai-models');
    list.replaceChildren(...got.models.map((m) => el('option', { value: m })));
    $('ai-model-note').textContent = got.chosen_by_relay
      ? 'Chosen by ' + (preset().short || 'the relay') + ': ' + got.models[0]
      : got.models.length + (got.models.length === 1 ? ' model' : ' models') + ' to choose from.';
  }

  async function testConnection() {
    await saving;
    $('ai-result').textContent = 'Testing\u2026';
    const got = await Api.call('ai_test', chosen());
    $('ai-result').textContent = got.error || got.status;
    $('ai-result').dataset.ok = String(!got.error);
    if (got.error) Status.error(got.error);
    else Status.set(got.status);
  }

  async function join() {
    await saving;
    const got = await Api.call('ai_join', $('ai-invitation').value);
    if (!answer(got)) return;
    $('ai-invitation').value = '';
    relayInfo = { person: got.person };
    paintRelay();
  }

  function hostOf(address) {
    try {
      return new URL(address).host;
    } catch (e) {
      return address;
    }
  }

  // Who the relay knows the person as, and where it is.
  function paintRelay() {
    const line = $('ai-relay');
    const address = record.cfg.base_urls.relay;
    line.hidden = !address;
    if (!address) return;
    const who = relayInfo && relayInfo.person ? 'Connected as ' + relayInfo.person : 'Connected';
    line.textContent = who + ' \u2013 ' + hostOf(address);
  }

  async function askRelay() {
    if (!record.cfg.base_urls.relay || !record.has_key.relay) return;
    const info = await Api.call('ai_relay_info');
    if (!info.error) {
      relayInfo = info;
      paintRelay();
    }
  }

  function options(select, entries, value) {
    select.replaceChildren(...entries.map(([id, label]) => el('option', { value: id, textContent: label })));
    select.value = value;
  }

  function paint() {
    const cfg = record.cfg;
    const p = preset();
    $('ai-enabled').checked = cfg.enabled;
    $('ai-show-sent').checked = cfg.show_sent;
    $('ai-warn-scans').checked = cfg.warn_scans;
    options($('ai-provider'), Object.entries(record.presets).map(([id, pr]) => [id, pr.label]), cfg.provider);
    $('ai-note').textContent = p.note || '';
    const isRelay = p.kind === 'relay';
    $('ai-address-row').hidden = isRelay;
    const address = $('ai-address');
    address.value = cfg.base_urls[cfg.provider] || '';
    address.placeholder = p.base_url || (p.kind === 'anthropic' ? 'https://api.anthropic.com' : 'https://');
    const keyed = p.needs_key || cfg.provider === 'custom';
    $('ai-key-row').hidden = !keyed;
    $('ai-key-row').querySelector('label').firstChild.textContent = p.key_label || 'Key';
    const saved = Boolean(record.has_key[cfg.provider]);
    $('ai-key').value = '';
    $('ai-key').placeholder = saved ? 'Saved on this PC - paste a new one to replace it' : 'Paste your key';
    $('ai-key-state').textContent = saved ? 'Saved' : 'Not saved';
    $('ai-key-clear').disabled = !saved;
    $('ai-key-page').hidden = !p.key_url;
    const model = $('ai-model');
    model.value = cfg.models[cfg.provider] || '';
    model.placeholder = p.default_model || 'Type a model or load the list';
    $('ai-models').replaceChildren(...(p.models || []).map((m) => el('option', { value: m })));
    $('ai-model-note').textContent = '';
    options($('ai-decide'), Object.entries(record.decide_presets).map(([id, d]) => [id, d.label]), cfg.decide.provider);
    $('ai-decide-model').value = cfg.decide.model;
    paintRelay();
  }

  async function open() {
    const got = await Api.call('ai_settings_get');
    if (got.error) return Status.error(got.error);
    record = got;
    if (!dialog) build();
    paint();
    problem('');
    $('ai-result').textContent = '';
    if (!dialog.open) dialog.showModal();
    askRelay();
  }

  function init() {
    const closePanel = Dialogs.popover($('settings-button'), $('settings-panel'));
    $('settings-ai').addEventListener('click', () => {
      closePanel();
      open();
    });
  }

  return { init, open };
})();
