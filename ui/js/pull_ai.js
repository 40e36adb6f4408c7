// The AI half of Pull out data: the templates with their estimates beside what the table finder
// sees, the service and model named before anything goes, a job started and polled with its
// progress, Stop, and the results handed to the screen's tabs. Every text is set as text.
'use strict';

const PullAi = (() => {
  const el = (id) => document.getElementById(id);
  const POLL_MS = 300;

  let tab = null;       // the document tab the options are for
  let options = null;   // the last extract_options record
  let chosen = 'bank_statement';
  let job = null;
  let warnScans = false;

  const plural = (n, one, many) => (n === 1 ? one : many);
  const count = (n) => Number(n).toLocaleString('en-GB');

  function foundLine(o) {
    return `The pages show ${count(o.tables)} table${plural(o.tables, '', 's')} with ${count(o.table_rows)} row${plural(o.table_rows, '', 's')}.`;
  }

  function choice(id, label, about) {
    const input = Object.assign(document.createElement('input'), { type: 'radio', name: 'pull-template', value: id });
    input.checked = id === chosen;
    input.addEventListener('change', () => {
      chosen = id;
      paint();
    });
    const text = document.createElement('span');
    text.className = 'pull-choice-label';
    text.textContent = label;
    const wrap = document.createElement('label');
    wrap.className = 'pull-choice';
    wrap.append(input, ' ', text);
    if (about) {
      const small = document.createElement('span');
      small.className = 'pull-hint';
      small.textContent = ' ' + about;
      wrap.append(small);
    }
    return wrap;
  }

  function buildTemplates(o) {
    const box = el('pull-templates');
    box.replaceChildren();
    for (const t of o.templates || []) box.append(choice(t.id, t.label, t.about));
    if (o.all) box.append(choice('all', o.all.label, o.all.about));
    box.append(choice('own', 'Your own fields', 'Name what to pull out.'));
    if (!box.querySelector('input:checked')) {
      chosen = (o.templates && o.templates[0] && o.templates[0].id) || 'all';
      const first = box.querySelector(`input[value="${chosen}"]`);
      if (first) first.checked = true;
    }
  }

  function estimateKey() {
    if (chosen !== 'own') return chosen;
    return el('pull-own-list').checked ? 'own_list' : 'own';
  }

  function estimateLine(e) {
    const parts = [`About ${count(e.parts)} part${plural(e.parts, '', 's')}, ${count(e.chars)} characters`];
    if (e.pictures) parts.push(`pictures of ${e.pictures} page${plural(e.pictures, '', 's')}`);
    if (e.read_here) parts.push(`${e.read_here} page${plural(e.read_here, '', 's')} read on this PC`);
    if (e.gbp !== undefined && e.gbp !== null) parts.push(`about £${Number(e.gbp).toFixed(2)}`);
    return parts.join(', ') + '.';
  }

  function paint() {
    const o = options;
    el('pull-own').hidden = chosen !== 'own';
    if (!o) return;
    el('pull-found').hidden = !o.tables;
    el('pull-found').textContent = o.tables ? foundLine(o) : '';
    const note = o.ai ? '' : (o.ai_note || '');
    el('pull-ai-note').hidden = !note;
    el('pull-ai-note-text').textContent = note;
    const e = o.ai && o.estimates ? o.estimates[estimateKey()] : null;
    el('pull-estimate').textContent = e ? estimateLine(e) : '';
    const month = o.month === null || o.month === undefined ? '' : typeof o.month === 'string' ? o.month : JSON.stringify(o.month);
    el('pull-month').hidden = !month;
    el('pull-month').textContent = month;
    let consent = '';
    if (o.ai) {
      consent = `Pages of this document go to ${o.provider} (${o.model}).`;
      if (o.local) consent += ' That service runs on this PC.';
      if (!o.consent) consent += ' Start to agree and begin.';
    }
    el('pull-consent').textContent = consent;
    const pictures = e ? e.pictures : 0;
    el('pull-scans').hidden = !(o.ai && warnScans && pictures);
    el('pull-scans').textContent = pictures
      ? `${pictures} page${plural(pictures, '', 's')} sent as pictures go to ${o.provider} too.` : '';
    el('pull-ai-start').disabled = !o.ai || Boolean(job);
  }

  async function load() {
    const asked = tab;
    const [got, settings] = await Promise.all([Api.doc(asked, 'extract_options'), Api.call('ai_settings_get')]);
    if (asked !== tab) return;
    warnScans = Boolean(settings.cfg && settings.cfg.warn_scans);
    if (got.error) {
      options = null;
      el('pull-progress').textContent = got.error;
      return;
    }
    options = got;
    buildTemplates(got);
    paint();
  }

  function opened(forTab) {
    if (forTab !== tab) {
      tab = forTab;
      job = null;
      el('pull-progress').textContent = '';
      el('pull-part').textContent = '';
      el('pull-ai-stop').hidden = true;
    }
    if (!job) load();
  }

  function ownFields() {
    if (chosen !== 'own') return null;
    const labels = el('pull-own-labels').value.split('\n').map((l) => l.trim()).filter(Boolean);
    return { labels, list: el('pull-own-list').checked, one: el('pull-own-one').value.trim() };
  }

  function running(on) {
    el('pull-ai-stop').hidden = !on;
    el('pull-ai-start').disabled = on;
  }

  async function start() {
    if (job || !options || !options.ai) return;
    Status.set('');  // an older message would read as this job's outcome
    el('pull-progress').textContent = 'Starting…';
    el('pull-part').textContent = '';
    const started = await Api.doc(tab, 'extract_start', chosen, ownFields());
    if (started.error) {
      el('pull-progress').textContent = started.error;
      return;
    }
    job = started.job;
    options.consent = true;
    paint();
    running(true);
    poll(job, tab);
  }

  async function poll(id, forTab) {
    const s = await Api.call('extract_status', id);
    if (id !== job) return;
    if (s.error || s.done) {
      job = null;
      running(false);
      el('pull-part').textContent = '';
      el('pull-progress').textContent = s.error || s.problem || '';
      if (!s.error && !s.problem && s.result && forTab === tab) {
        const n = s.results.length;
        PullOut.show(s.results, `${n} result${plural(n, '', 's')} - read by ${s.result.provider} (${s.result.model}).`);
      }
      paint();
      return;
    }
    el('pull-progress').textContent = s.progress || '';
    el('pull-part').textContent = s.parts > 1 ? `part ${s.part} of ${s.parts}` : '';
    setTimeout(() => poll(id, forTab), POLL_MS);
  }

  function init() {
    el('pull-ai-start').addEventListener('click', start);
    el('pull-ai-stop').addEventListener('click', () => job && Api.call('extract_cancel', job));
    el('pull-ai-settings').addEventListener('click', async () => {
      await AiSettings.open();
      const dialog = el('ai-settings');
      if (dialog) dialog.addEventListener('close', () => PullOut.isOpen() && load(), { once: true });
    });
    el('pull-own-list').addEventListener('change', paint);
    el('pull-found').addEventListener('click', () => el('pull-tables').click());
  }

  return { init, opened };
})();
