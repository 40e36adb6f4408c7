// The Ask panel: questions about the document on screen go to the chosen AI service. Before
// the first question to a service the panel says what goes where and asks; with "show what is
// sent" on it shows the text itself. Answers stream in by polling and are set as text only.
'use strict';

const Ask = (() => {
  const POLL_MS = 150;
  const el = (id) => document.getElementById(id);

  let job = null;        // the running job's id
  let pending = null;    // {mode, question, selection, page} waiting for Send
  let last = null;       // the last question asked, for Think it through
  let historyLoads = 0;  // the newest conversation load; older answers are dropped

  const isOpen = () => !el('ask-panel').hidden;

  function open() {
    if (!Viewer.shown()) return;
    Search.close();
    Contents.close();
    Translate.close();
    el('ask-panel').hidden = false;
    el('tool-ask').setAttribute('aria-pressed', 'true');
    loadHistory();
  }

  function close() {
    if (!isOpen()) return;
    el('ask-panel').hidden = true;
    el('tool-ask').setAttribute('aria-pressed', 'false');
  }

  // ---- the letter card

  const CARD_ROWS = [['from', 'From'], ['about', 'About'], ['deadline', 'Deadline'], ['amount', 'Amount'],
    ['contact', 'Contact'], ['next_step', 'Next step']];

  function cardValue(label, part, check) {
    const row = document.createElement('div');
    row.className = 'card-row';
    const name = document.createElement('span');
    name.className = 'card-name';
    name.textContent = label;
    const value = document.createElement('span');
    value.className = 'card-value';
    value.textContent = part.text;
    row.append(name, value);
    if (part.page > 0) {
      const go = document.createElement('button');
      go.type = 'button';
      go.className = 'btn btn-quiet card-page';
      go.textContent = 'page ' + part.page;
      go.addEventListener('click', () => Viewer.goTo(part.page - 1, true));
      row.append(go);
    }
    if (check && part.found === false) row.append(note('not found - check it', 'card-warn'));
    if (check && part.found === null) row.append(note("couldn't be checked (scan)", 'card-unsure'));
    return row;
  }

  function note(words, kind) {
    const n = document.createElement('span');
    n.className = 'card-note ' + kind;
    n.textContent = words;
    return n;
  }

  function cardNode(card) {
    const box = document.createElement('div');
    box.className = 'letter-card';
    if (card.empty) {
      box.append(note('Nothing to show - this may not be a letter.', 'card-unsure'));
      return box;
    }
    for (const [key, label] of CARD_ROWS) {
      const part = card[key];
      if (part && part.text) box.append(cardValue(label, part, key === 'deadline' || key === 'amount'));
    }
    for (const ask of card.asks || []) box.append(cardValue('To do', ask, false));
    for (const ref of card.references || []) box.append(cardValue(ref.label, { text: ref.value, page: ref.page, found: ref.found }, true));
    if (card.deadline && card.deadline.date) {
      const add = document.createElement('button');
      add.type = 'button';
      add.className = 'btn card-calendar';
      add.textContent = 'Add to calendar';
      add.addEventListener('click', async () => {
        const done = await Api.doc(null, 'ai_card_calendar', card);
        if (done.error) Status.error(done.error);
        else Status.set('The deadline went to your calendar program.');
      });
      box.append(add);
    }
    return box;
  }

  // ---- the conversation

  function turnNode(turn) {
    const node = document.createElement('article');
    node.className = 'ask-turn';
    const label = document.createElement('p');
    label.className = 'ask-label';
    label.textContent = turn.label;
    const answer = document.createElement('div');
    answer.className = 'ask-turn-answer';
    answer.textContent = turn.answer;
    if (turn.card) answer.replaceChildren(cardNode(turn.card));
    const facts = document.createElement('p');
    facts.className = 'side-note';
    facts.textContent = `Pages ${turn.pages}${turn.partial ? ' (not all)' : ''} \u00b7 ${turn.provider}`;
    node.append(label, answer, facts);
    return node;
  }

  // The conversation of the document on screen: an answer for one left meanwhile, or one
  // overtaken by a later load, is dropped.
  async function loadHistory() {
    const shown = Viewer.shown();
    if (!shown) return;
    const asked = ++historyLoads;
    const record = await Api.doc(shown.tab, 'ai_history');
    if (asked !== historyLoads || Viewer.shown() !== shown) return;
    const list = el('ask-conversation');
    list.replaceChildren();
    if (record.error) return;
    for (const turn of record.turns) list.append(turnNode(turn));
    el('ask-new').hidden = record.turns.length === 0;
  }

  async function newConversation() {
    await Api.doc(null, 'ai_reset_chat');
    el('ask-current').hidden = true;
    await loadHistory();
  }

  // ---- asking

  function problem(words) {
    el('ask-current').hidden = false;
    el('ask-current-label').textContent = '';
    el('ask-answer').textContent = '';
    el('ask-progress').textContent = '';
    el('ask-problem').textContent = words;
  }

  function checkWords(p) {
    const parts = [`Your question and page${p.pages.includes('-') || p.pages.includes(',') ? 's' : ''} ${p.pages} of ${p.page_count} (${p.chars} characters) go to ${p.provider} (${p.model}).`];
    if (p.local) parts.push('That service runs on this PC.');
    if (p.pictures) parts.push(`Pictures of page ${p.pictures} go too (about ${p.picture_mb} MB).`);
    if (p.ocr) parts.push(`Page ${p.ocr} is read on this PC first.`);
    if (p.partial) parts.push('The document is long, so only the pages that fit are sent.');
    if (!p.consent) parts.push('Send to agree and ask.');
    return parts.join(' ');
  }

  async function start(ask) {
    if (job) return;
    const settings = await Api.call('ai_settings_get');
    const preview = await Api.doc(null, 'ai_preview', ask.mode, ask.question, ask.selection, ask.page);
    if (preview.error) return problem(preview.error);
    const showSent = Boolean(settings.cfg && settings.cfg.show_sent);
    if (preview.consent && !showSent) return send(ask);
    pending = ask;
    el('ask-check-words').textContent = checkWords(preview);
    el('ask-preview').hidden = !showSent;
    if (showSent) {
      const read = preview.pictures ? `, pictures of page ${preview.pictures}` : preview.ocr ? `, page ${preview.ocr} read on this PC` : '';
      el('ask-preview-facts').textContent = `Pages ${preview.pages}, ${preview.chars} characters${read}.`;
      el('ask-preview-text').textContent = preview.text;
      el('ask-preview-prompt').textContent = preview.prompt;
    }
    el('ask-check').hidden = false;
    el('ask-send').focus();
  }

  async function send(ask, think = false) {
    el('ask-check').hidden = true;
    pending = null;
    const started = await Api.doc(null, 'ai_ask', ask.mode, ask.question, ask.selection, ask.page, true, think);
    if (started.error) return problem(started.error);
    last = ask;
    job = started.job;
    el('ask-current').hidden = false;
    el('ask-current-label').textContent = started.label || labelOf(ask);
    el('ask-answer').textContent = '';
    el('ask-problem').textContent = '';
    el('ask-facts').textContent = '';
    el('ask-stop').hidden = false;
    el('ask-think').hidden = true;
    poll(job);
  }

  function labelOf(ask) {
    if (ask.mode === 'ask') return ask.question.trim();
    const button = document.querySelector(`[data-ask-mode="${ask.mode}"]`);
    if (button) return button.textContent;
    if (ask.mode === 'explain') return 'Explain: \u201c' + (ask.selection || '').replace(/\s+/g, ' ').trim() + '\u201d';
    return ask.mode;
  }

  async function poll(id) {
    const s = await Api.call('ai_status', id);
    if (id !== job) return;
    if (s.error) {
      job = null;
      el('ask-stop').hidden = true;
      return problem(s.error);
    }
    const isCard = Boolean(last && last.mode === 'card');
    el('ask-answer').textContent = isCard ? '' : s.text;
    el('ask-card').hidden = !s.card;
    if (s.card) el('ask-card').replaceChildren(cardNode(s.card));
    el('ask-progress').textContent = s.progress || (s.done || (s.text && !isCard) ? '' : isCard ? 'Filling in the card\u2026' : 'Waiting for the answer\u2026');
    if (!s.done) {
      setTimeout(() => poll(id), POLL_MS);
      return;
    }
    job = null;
    el('ask-stop').hidden = true;
    el('ask-problem').textContent = s.problem || '';
    const notes = [`Pages ${s.pages}`, s.provider];
    if (s.elapsed_s !== undefined) notes.push(`${s.elapsed_s} s`);
    if (s.cancelled) notes.push('stopped');
    if (s.truncated) notes.push('cut short');
    if (s.retried) notes.push('answered without thinking');
    el('ask-facts').textContent = notes.join(' \u00b7 ');
    el('ask-think').hidden = !(s.can_think && !s.think && !s.problem && !s.cancelled);
    if (s.text && !s.problem && !s.cancelled) {
      el('ask-current').hidden = true;
      await loadHistory();
    }
  }

  function pageOnScreen() { return Viewer.shown() ? Viewer.page() : null; }

  function ask(mode, question = '', selection = null) {
    return start({ mode, question, selection, page: pageOnScreen() });
  }

  function init() {
    el('tool-ask').addEventListener('click', () => (isOpen() ? close() : open()));
    el('ask-close').addEventListener('click', close);
    document.querySelectorAll('[data-ask-mode]').forEach((b) => b.addEventListener('click', () => ask(b.dataset.askMode)));
    // The selection is read before the click can clear it.
    let selection = '';
    el('ask-explain').addEventListener('mousedown', () => { selection = String(window.getSelection() || ''); });
    el('ask-explain').addEventListener('click', () => ask('explain', el('ask-question').value, selection || String(window.getSelection() || '')));
    el('ask-form').addEventListener('submit', (event) => {
      event.preventDefault();
      ask('ask', el('ask-question').value);
    });
    el('ask-send').addEventListener('click', () => pending && send(pending));
    el('ask-check-cancel').addEventListener('click', () => { el('ask-check').hidden = true; pending = null; });
    el('ask-stop').addEventListener('click', () => job && Api.call('ai_cancel', job));
    el('ask-think').addEventListener('click', () => last && send(last, true));
    el('ask-new').addEventListener('click', newConversation);
  }

  return { init, open, close, reload: () => isOpen() && loadHistory() };
})();
