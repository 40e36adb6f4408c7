// The Pull out data screen over the document view: the tables as printed, read on this
// computer, or what an AI job pulled out (PullAi), each result on its own tab, its rows
// editable, its checks refreshed after every edit, and the results saved as Excel, CSV or JSON
// as they are shown. Texts go in as text.
'use strict';

const PullOut = (() => {
  const el = (id) => document.getElementById(id);

  let results = [];   // ExtractResult records, edited in place
  let shownTab = null; // the document tab they came from
  let current = 0;    // index of the result on screen
  let savedPath = null;

  const isOpen = () => !el('pull-screen').hidden;

  function open() {
    if (!Viewer.shown()) return;
    const tab = Viewer.shown().tab;
    if (tab !== shownTab) {
      results = [];
      shownTab = tab;
      el('pull-status').textContent = '';
      render();
    }
    el('pull-screen').hidden = false;
    el('tool-pull-out').setAttribute('aria-checked', 'true');
    PullAi.opened(tab);
  }

  // Results to show in place of the ones on screen, with the line above them.
  function show(list, status) {
    results = list || [];
    current = 0;
    el('pull-status').textContent = status || '';
    render();
  }

  function close() {
    el('pull-screen').hidden = true;
    el('tool-pull-out').setAttribute('aria-checked', 'false');
  }

  const columnsOf = (result) => (result.template.rows && result.template.rows.columns) || [];
  const fieldsOf = (result) => result.template.fields || [];
  const foundTables = () => results.filter((r) => ['table', 'found'].includes(r.template.id))
    .map((r) => ({ template: r.template, rows: r.rows }));

  async function readTables() {
    el('pull-status').textContent = 'Reading the tables…';
    const answer = await Api.doc(shownTab, 'extract_tables');
    if (answer.error) {
      el('pull-status').textContent = answer.error;
      return;
    }
    results = answer.results || [];
    current = 0;
    el('pull-status').textContent = answer.status || '';
    render();
  }

  function button(text, title, onClick, className = 'btn btn-quiet') {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = className;
    b.textContent = text;
    if (title) b.title = title;
    b.addEventListener('click', onClick);
    return b;
  }

  function pageLink(page) {
    const cell = document.createElement('td');
    if (page > 0) cell.append(button(String(page), 'Go to page ' + page, () => Viewer.goTo(page - 1, true), 'btn btn-quiet pull-page'));
    return cell;
  }

  function headRow(labels) {
    const tr = document.createElement('tr');
    for (const label of labels) {
      const th = document.createElement('th');
      th.textContent = label;
      tr.append(th);
    }
    return tr;
  }

  function flagged(result) {
    const rows = new Set(), fields = new Set();
    for (const check of result.checks || []) {
      if (check.level === 'ok') continue;
      (check.rows || []).forEach((i) => rows.add(i));
      (check.fields || []).forEach((k) => fields.add(k));
    }
    return { rows, fields };
  }

  function fieldsTable(result, marks) {
    const table = document.createElement('table');
    table.className = 'pull-fields';
    table.append(headRow(['Label', 'Value', 'Page']));
    for (const field of fieldsOf(result)) {
      const value = (result.fields || {})[field.key] || { value: '', page: 0 };
      const tr = document.createElement('tr');
      if (marks.fields.has(field.key)) tr.className = 'pull-flagged';
      const label = document.createElement('td');
      label.textContent = field.label;
      const cell = document.createElement('td');
      const input = document.createElement('input');
      input.value = value.value || '';
      input.setAttribute('aria-label', field.label);
      input.addEventListener('change', () => {
        result.fields[field.key] = { ...value, value: input.value };
        edited(result);
      });
      cell.append(input);
      tr.append(label, cell, pageLink(value.page));
      table.append(tr);
    }
    return table;
  }

  function rowsTable(result, marks) {
    const columns = columnsOf(result);
    const table = document.createElement('table');
    table.className = 'pull-grid';
    table.append(headRow([...columns.map((c) => c.label), 'Page', '']));
    result.rows.forEach((row, i) => {
      const tr = document.createElement('tr');
      if (marks.rows.has(i)) tr.className = 'pull-flagged';
      for (const column of columns) {
        const td = document.createElement('td');
        const input = document.createElement('input');
        input.value = (row.cells || {})[column.key] || '';
        input.setAttribute('aria-label', column.label + ', row ' + (i + 1));
        input.addEventListener('change', () => {
          row.cells = { ...(row.cells || {}), [column.key]: input.value };
          edited(result);
        });
        td.append(input);
        tr.append(td);
      }
      tr.append(pageLink(row.page));
      const actions = document.createElement('td');
      actions.className = 'pull-row-actions';
      actions.append(
        button('+', 'Add a row below', () => {
          const cells = Object.fromEntries(columns.map((c) => [c.key, '']));
          result.rows.splice(i + 1, 0, { cells, page: row.page });
          edited(result);
        }),
        button('×', 'Delete this row', () => {
          result.rows.splice(i, 1);
          edited(result);
        }));
      tr.append(actions);
      table.append(tr);
    });
    return table;
  }

  const LEVELS = ['bad', 'warn', 'ok'];

  function line(className, text) {
    const item = document.createElement('li');
    item.className = className;
    item.textContent = text;
    return item;
  }

  // The doubts first, then the checks by level.
  function checksList(result) {
    const list = document.createElement('ul');
    list.className = 'pull-checks';
    for (const doubt of result.doubts || []) list.append(line('pull-doubt', doubt));
    const checks = [...(result.checks || [])].sort((a, b) => LEVELS.indexOf(a.level) - LEVELS.indexOf(b.level));
    for (const check of checks) list.append(line('pull-check pull-check-' + check.level, check.text));
    return list;
  }

  // The missed figures above the rows, where they are seen, one line per page (a page read as
  // several tables would repeat itself).
  function missedList(result) {
    const list = document.createElement('ul');
    list.className = 'pull-checks pull-missed-list';
    const pages = new Set();
    for (const missed of result.missed || []) {
      if (missed.page > 0 && pages.has(missed.page)) continue;
      pages.add(missed.page);
      const item = line('pull-check pull-check-warn pull-missed', missed.text);
      if (missed.page > 0) {
        item.append(' ', button('page ' + missed.page, 'Go to page ' + missed.page,
          () => Viewer.goTo(missed.page - 1, true), 'btn btn-quiet pull-page'));
      }
      list.append(item);
    }
    return list.children.length ? list : null;
  }

  function readBy(result) {
    const p = document.createElement('p');
    p.className = 'pull-read-by';
    p.textContent = `read by ${result.provider}` + (result.model ? ` (${result.model})` : '');
    return p;
  }

  function render() {
    const tabs = el('pull-tabs');
    tabs.replaceChildren();
    results.forEach((result, i) => {
      const tab = button(result.template.label, '', () => {
        current = i;
        render();
      }, 'btn pull-tab');
      tab.setAttribute('role', 'tab');
      tab.setAttribute('aria-selected', String(i === current));
      tabs.append(tab);
    });
    const body = el('pull-result');
    body.replaceChildren();
    el('pull-save').hidden = results.length === 0;
    const result = results[current];
    if (!result) return;
    const marks = flagged(result);
    const missed = missedList(result);
    if (missed) body.append(missed);
    if (fieldsOf(result).length) body.append(fieldsTable(result, marks));
    if (columnsOf(result).length) body.append(rowsTable(result, marks));
    body.append(checksList(result));
    if (result.provider) body.append(readBy(result));
  }

  async function edited(result) {
    render();
    const answer = await Api.call('extract_check', result.template, result.fields, result.rows, foundTables());
    if (answer.error) return Status.error(answer.error);
    result.checks = answer.checks;
    if (results[current] === result) render();
  }

  function sheetOf(result) {
    const t = result.template;
    const columns = columnsOf(result);
    return {
      kind: t.id,
      name: (t.rows && t.rows.label) || t.label,
      note: t.note || '',
      document_type: result.document_type || '',
      fields: fieldsOf(result).map((f) => ({ ...f, value: ((result.fields || {})[f.key] || {}).value || '',
        page: ((result.fields || {})[f.key] || {}).page || 0 })),
      columns,
      rows: result.rows.map((row) => ({ cells: columns.map((c) => (row.cells || {})[c.key] || ''), page: row.page })),
      footnotes: t.footnotes || [],
      checks: result.checks || [],
      missed: result.missed || [],
      doubts: result.doubts || [],
    };
  }

  async function save(format) {
    // CSV holds the sheet on screen, so it goes first
    const order = [current, ...results.map((_, i) => i).filter((i) => i !== current)];
    const sheets = order.map((i) => sheetOf(results[i]));
    let path = null;
    if (!Api.hasBridge() || App.dev) {
      // A path of another extension is saved under a free name of its own.
      const ext = '.' + format;
      path = await Dialogs.savePath({ title: 'Save the data', text: 'Type the full path of the file.', extensions: [ext],
        written: (typed) => (Dialogs.savedName(typed, [ext]) === typed ? typed : null) });
      if (path === null || !path) return;
    }
    const answer = await Api.doc(shownTab, 'extract_save', format, sheets, path);
    if (answer.cancelled) return;
    if (!Status.show(answer)) return;
    savedPath = answer.saved;
    el('pull-saved').textContent = answer.status;
    el('pull-show').hidden = false;
  }

  function init() {
    el('tool-pull-out').addEventListener('click', () => (isOpen() ? close() : open()));
    el('pull-close').addEventListener('click', close);
    el('pull-tables').addEventListener('click', readTables);
    for (const b of document.querySelectorAll('[data-pull-format]')) b.addEventListener('click', () => save(b.dataset.pullFormat));
    el('pull-show').addEventListener('click', async () => {
      const answer = await Api.call('show_in_folder', savedPath);
      if (answer.error) Status.error(answer.error);
    });
  }

  return { init, open, close, isOpen, show };
})();
