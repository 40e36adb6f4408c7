// The Translate panel: the language typed or chosen, the pages, what is sent where, consent
// before a service's first job, and a card per page filling as its translation streams in
// (polled; always set as text). The kept translations of the chosen language show on opening.
'use strict';

const Translate = (() => {
  const POLL_MS = 150;
  const el = (id) => document.getElementById(id);

  let options = null;   // the answer of translate_options for the document on screen
  let language = null;  // the listed name chosen
  let shownTab = null;  // the tab whose translations the panel shows
  const jobs = new Map();  // tab -> its running job's id: each document's job is its own
  let typed = 0;        // the latest look-up of the Into box, so an older answer is dropped

  const isOpen = () => !el('translate-panel').hidden;

  async function open() {
    if (!Viewer.shown()) return;
    Search.close();
    Contents.close();
    Ask.close();
    el('translate-panel').hidden = false;
    el('tool-translate').setAttribute('aria-pressed', 'true');
    await reload();
  }

  function close() {
    if (!isOpen()) return;
    el('translate-panel').hidden = true;
    el('tool-translate').setAttribute('aria-pressed', 'false');
  }

  // ---- what the panel offers

  async function loadOptions() {
    options = await Api.doc(shownTab, 'translate_options');
    if (options.error) {
      el('translate-facts').textContent = options.error;
      options = null;
      return;
    }
    const list = el('translate-languages');
    list.replaceChildren();
    for (const name of [...options.languages, ...options.others]) {
      const item = document.createElement('option');
      item.value = name;
      list.append(item);
    }
    showFacts();
  }

  function chosenPages() {
    const count = options ? options.page_count : 0;
    const how = document.querySelector('input[name="translate-pages"]:checked').value;
    if (how === 'this') return [Viewer.page()];
    if (how === 'all') return Array.from({ length: count }, (_, i) => i);
    return PageRanges.parse(el('translate-ranges').value);
  }

  function ranges(pages) {
    const out = [];
    for (let i = 0; i < pages.length; i++) {
      let j = i;
      while (j + 1 < pages.length && pages[j + 1] === pages[j] + 1) j++;
      out.push(j > i ? `${pages[i] + 1}-${pages[j] + 1}` : `${pages[i] + 1}`);
      i = j;
    }
    return out.join(', ');
  }

  function showFacts() {
    const o = options;
    if (!o) return;
    const consentRow = el('translate-consent-row');
    if (!o.ai) {
      el('translate-facts').textContent = o.ai_note || '';
      consentRow.hidden = true;
      return;
    }
    const parts = [`Sent to ${o.provider} (${o.model}).`];
    if (o.local) parts.push('That service runs on this PC.');
    if (o.pictures.length) {
      parts.push(o.see ? `Page${o.pictures.length > 1 ? 's' : ''} ${ranges(o.pictures)} go${o.pictures.length > 1 ? '' : 'es'} as pictures.`
        : `Page${o.pictures.length > 1 ? 's' : ''} ${ranges(o.pictures)} ${o.pictures.length > 1 ? 'are' : 'is'} read on this PC first.`);
    }
    if (Array.isArray(o.page_gbp)) {
      const sum = chosenPages().reduce((total, p) => total + (o.page_gbp[p] || 0), 0);
      parts.push(`About \u00a3${sum.toFixed(2)}.`);
    }
    el('translate-facts').textContent = parts.join(' ');
    consentRow.hidden = Boolean(o.consent);
    el('translate-consent-words').textContent = `Send the chosen pages to ${o.provider} to be translated.`;
  }

  // ---- the language

  async function lookUp(text) {
    const mine = ++typed;
    const answer = await Api.call('translate_language', text);
    if (mine !== typed) return undefined;  // a later look-up, or a name chosen meanwhile
    const suggest = el('translate-suggest');
    suggest.replaceChildren();
    if (answer.language) {
      el('translate-language-note').textContent = '';
      // A few letters or an alias name the language: offered under the box, the typing kept.
      if (answer.language !== text.trim()) offer(answer.language);
      return answer.language;
    }
    el('translate-language-note').textContent = text.trim() ? answer.message || answer.error || '' : '';
    for (const name of answer.suggest || []) offer(name);
    return null;
  }

  function offer(name) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'btn';
    b.textContent = name;
    b.addEventListener('click', () => choose(name, true));
    el('translate-suggest').append(b);
  }

  // The language the panel translates into; `fill` writes its name into the box (a suggestion
  // pressed, the box left, Enter), never while the person is typing.
  async function choose(name, fill) {
    if (fill) {
      typed++;
      el('translate-into').value = name;
      el('translate-suggest').replaceChildren();
      el('translate-language-note').textContent = '';
    }
    if (name === language) return;
    language = name;
    await showCached();
  }

  async function typedLanguage() {
    const found = await lookUp(el('translate-into').value);
    if (found) await choose(found, true);
    else if (found === null) language = null;
  }

  // ---- the cards

  function card(index) {
    let node = el('translate-cards').querySelector(`[data-page="${index}"]`);
    if (node) return node;
    node = document.createElement('article');
    node.className = 'translate-card';
    node.dataset.page = String(index);
    const head = document.createElement('h3');
    head.textContent = `Page ${index + 1}`;
    const text = document.createElement('div');
    text.className = 'translate-text';
    text.dir = 'auto';
    node.append(head, text);
    // In page order, whatever order the pages finish in.
    const later = [...el('translate-cards').children].find((c) => Number(c.dataset.page) > index);
    el('translate-cards').insertBefore(node, later || null);
    return node;
  }

  // A translation as the card shows it: "# " and "## " lines as headings without their marks,
  // the other lines as they came; each part takes its direction from its own text.
  function shown(text) {
    const parts = [];
    let run = [];
    const part = (tag, words) => {
      const node = document.createElement(tag);
      node.dir = 'auto';
      node.textContent = words;
      parts.push(node);
    };
    const flush = () => {
      // A run follows a heading or nothing: the blank line under a heading goes with its mark.
      while (parts.length && run.length && !run[0].trim()) run.shift();
      if (run.length) part('p', run.join('\n'));
      run = [];
    };
    for (const line of text.split('\n')) {
      const heading = /^(#{1,6})\s+(\S.*)$/.exec(line.trim());
      if (!heading) {
        run.push(line);
        continue;
      }
      flush();
      part(heading[1].length === 1 ? 'h4' : 'h5', heading[2].replace(/\*\*|__/g, '').trim());
    }
    flush();
    return parts;
  }

  function fill(pages) {
    for (const [key, entry] of Object.entries(pages)) {
      if (!entry.text && entry.done) continue;
      const node = card(Number(key));
      const text = node.querySelector('.translate-text');
      const failed = Boolean(entry.failed);
      const words = failed ? `Page ${Number(key) + 1} wasn't translated - press Translate to try again.` : entry.text;
      if (text.dataset.text !== words || node.dataset.failed !== String(failed)) text.replaceChildren(...shown(words));
      text.dataset.text = words;
      node.dataset.done = String(Boolean(entry.done) && !failed);
      node.dataset.failed = String(failed);
    }
    saveButtons();
  }

  async function showCached() {
    el('translate-cards').replaceChildren();
    el('translate-problem').textContent = '';
    if (!language) return saveButtons();
    const tab = shownTab;
    const cached = await Api.doc(tab, 'translate_cached', language);
    if (cached.error || cached.language !== language || tab !== shownTab) return saveButtons();
    const pages = {};
    for (const [key, text] of Object.entries(cached.pages)) pages[key] = { text, done: true };
    fill(pages);
    el('translate-again').hidden = jobs.has(tab) || Object.keys(cached.pages).length === 0;
  }

  // ---- saving: the place for the "Save as text" and "Save as PDF" buttons. They go into
  // #translate-save and are offered while the panel shows translated pages.
  function shownCards() {
    return [...el('translate-cards').querySelectorAll('.translate-card[data-done="true"]')]
      .map((node) => ({ index: Number(node.dataset.page), text: node.querySelector('.translate-text').dataset.text }));
  }

  const missingPages = () => [...el('translate-cards').querySelectorAll('.translate-card[data-failed="true"]')]
    .map((node) => Number(node.dataset.page));

  function saveButtons() {
    const shown = el('translate-cards').querySelectorAll('.translate-card[data-done="true"]').length > 0;
    el('translate-save').hidden = !shown || el('translate-save').children.length === 0;
  }

  // ---- the job: one per document, its polls filling the panel only while it shows that document

  async function start(again) {
    const tab = shownTab;
    if (jobs.has(tab)) return;
    el('translate-problem').textContent = '';
    if (!language) await typedLanguage();
    if (!language) {
      if (!el('translate-language-note').textContent) el('translate-language-note').textContent = 'Choose a language to translate into.';
      return;
    }
    if (options && options.ai && !options.consent && !el('translate-consent').checked) {
      el('translate-problem').textContent = 'Tick the box to agree to sending the pages first.';
      return;
    }
    const started = await Api.doc(tab, 'translate_start', chosenPages(), language, again);
    if (tab !== shownTab) {
      if (started.job) jobs.set(tab, started.job);
      if (started.job) poll(tab, started.job);
      return;
    }
    if (started.error) {
      el('translate-problem').textContent = started.error;
      return;
    }
    if (options) options.consent = true;
    showFacts();
    jobs.set(tab, started.job);
    running(true);
    poll(tab, started.job);
  }

  async function poll(tab, id) {
    const s = await Api.call('translate_status', id);
    if (jobs.get(tab) !== id) return;
    const mine = tab === shownTab;
    if (s.error) {
      jobs.delete(tab);
      if (!mine) return;
      running(false);
      el('translate-problem').textContent = s.error;
      return;
    }
    if (mine && s.language === language) fill(s.pages);
    if (mine) el('translate-progress').textContent = s.progress || '';
    if (!s.done) {
      setTimeout(() => poll(tab, id), POLL_MS);
      return;
    }
    jobs.delete(tab);
    if (!mine) return;
    running(false);
    el('translate-progress').textContent = s.problem ? '' : s.progress;
    el('translate-problem').textContent = s.problem || '';
  }

  // The buttons while the shown document's job runs, and after.
  function running(yes) {
    el('translate-stop').hidden = !yes;
    el('translate-go').disabled = yes;
    el('translate-again').hidden = yes;
  }

  // The document on screen changed: its own options, kept translations and job.
  async function reload() {
    if (!isOpen()) return;
    shownTab = Viewer.shown()?.tab || null;
    running(jobs.has(shownTab));
    el('translate-progress').textContent = '';
    el('translate-problem').textContent = '';
    await loadOptions();
    await showCached();
  }

  function init() {
    el('tool-translate').addEventListener('click', () => (isOpen() ? close() : open()));
    el('translate-close').addEventListener('click', close);
    el('translate-into').addEventListener('input', () => {
      language = null;
      lookUp(el('translate-into').value).then((found) => found && choose(found, false));
    });
    // Leaving the box (or Enter) puts the name found in place of what was typed.
    el('translate-into').addEventListener('change', () => {
      if (el('translate-into').value.trim()) typedLanguage();
    });
    el('translate-form').addEventListener('submit', (event) => {
      event.preventDefault();
      start(false);
    });
    el('translate-again').addEventListener('click', () => start(true));
    el('translate-save').append(TranslateSave.buttons(() => ({ tab: shownTab, language, cards: shownCards(),
      missing: missingPages() })));
    el('translate-stop').addEventListener('click', () => jobs.has(shownTab) && Api.call('translate_cancel', jobs.get(shownTab)));
    el('translate-panel').addEventListener('change', (event) => {
      if (event.target.name === 'translate-pages') showFacts();
    });
    el('translate-ranges').addEventListener('input', () => {
      document.querySelector('input[name="translate-pages"][value="ranges"]').checked = true;
      showFacts();
    });
  }

  return { init, open, close, reload };
})();
