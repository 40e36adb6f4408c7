// The task cards on the home screen, "More tools" with every task by group, and the task
// screen: the items, the form drawn from the task's options, the run with its progress,
// and the results with Open and Show in folder.
'use strict';

const Tasks = (() => {
  const el = (id) => document.getElementById(id);
  const POLL_MS = 300;
  let list = { groups: [], tasks: [] };
  let screen = null;  // {task, paths, files, rejected, options, values, touched, addon, running}

  function make(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(label, onClick, className = 'btn') {
    const b = make('button', className, label);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  // ---- cards

  function card(task) {
    const b = button('', () => open(task.id), `task-card tint-${task.tint}`);
    b.dataset.task = task.id;
    const icon = make('span', `task-icon icon-${task.icon}`);
    icon.append(make('span', 'icon'));
    icon.lastChild.dataset.icon = 'task-' + task.icon;
    b.append(icon, make('span', 'task-card-title', task.title),
      make('span', 'task-card-desc', task.desc));
    return b;
  }

  function drawCards() {
    el('task-cards').replaceChildren(...list.tasks.filter((t) => t.home).map(card));
    const more = el('more-tools-list');
    more.replaceChildren();
    for (const group of list.groups) {
      // The home screen's cards are shown once, above.
      const tasks = list.tasks.filter((t) => t.group === group && !t.home);
      if (!tasks.length) continue;
      const section = make('section', 'more-group');
      section.append(make('h3', '', group), ...tasks.map(card));
      more.append(section);
    }
  }

  // ---- the task screen

  async function open(id) {
    const task = list.tasks.find((t) => t.id === id);
    if (task && task.pick === 'text') {
      el('more-tools').open = false;
      el('textclean').scrollIntoView({ behavior: 'smooth' });
      el('textclean-input').focus();
      return;
    }
    screen = { paths: [], values: {}, touched: new Set(), running: false, outputs: null, error: null };
    if (!(await prepare(id))) return;
    el('home-main').hidden = true;
    el('task-screen').hidden = false;
    draw();
    el('task-title').focus();
  }

  function close() {
    screen = null;
    el('task-screen').hidden = true;
    el('home-main').hidden = false;
  }

  async function prepare(id = screen.task.id) {
    const answer = await Api.call('task_prepare', id, screen.paths);
    if (answer.error) {
      Status.error(answer.error);
      return false;
    }
    Object.assign(screen, { task: answer.task, files: answer.files, rejected: answer.rejected, addon: answer.addon });
    screen.paths = answer.files.map((f) => f.path);
    screen.options = answer.options;
    for (const o of answer.options) {
      if (!screen.touched.has(o.key)) screen.values[o.key] = o.default;
    }
    return true;
  }

  async function addPaths(paths) {
    if (!screen || !paths.length) return;
    screen.paths = screen.paths.concat(paths);
    screen.outputs = null;
    await prepare();
    draw();
  }

  async function pick() {
    const answer = await Api.call('task_pick', screen.task.id);
    if (answer.error) return Status.error(answer.error);
    await addPaths(answer.paths || []);
  }

  function move(index, by) {
    const paths = screen.paths;
    const to = index + by;
    if (to < 0 || to >= paths.length) return;
    [paths[index], paths[to]] = [paths[to], paths[index]];
    prepare().then(draw);
  }

  function remove(index) {
    screen.paths.splice(index, 1);
    prepare().then(draw);
  }

  function itemRow(file, index) {
    const row = make('li', 'task-item');
    row.append(make('span', 'task-item-name', file.name), make('span', 'task-item-size', file.size));
    if (screen.task.reorder) {
      row.append(button('↑', () => move(index, -1), 'btn btn-quiet'), button('↓', () => move(index, 1), 'btn btn-quiet'));
      row.lastChild.setAttribute('aria-label', `Move ${file.name} down`);
      row.lastChild.previousSibling.setAttribute('aria-label', `Move ${file.name} up`);
    }
    const drop = button('Remove', () => remove(index), 'btn btn-quiet');
    drop.setAttribute('aria-label', `Remove ${file.name}`);
    row.append(drop);
    return row;
  }

  function itemsPart() {
    const part = make('section', 'task-items');
    part.append(make('h3', '', `Your ${screen.task.accepts}`));
    const items = make('ol', 'task-item-list');
    items.id = 'task-items';
    items.append(...screen.files.map(itemRow));
    if (!screen.files.length) part.append(make('p', 'task-empty', `Drop ${screen.task.accepts} here, or add them.`));
    part.append(items);
    const adding = make('div', 'task-adding');
    if (Api.hasBridge() && !App.dev) {
      adding.append(button(screen.task.pick === 'folders' ? 'Add a folder…' : 'Add files…', pick));
    } else {
      const form = make('form', 'task-path-form');
      const input = make('input');
      Object.assign(input, { id: 'task-path', type: 'text', placeholder: '/home/me/Documents/file.pdf', spellcheck: false });
      input.setAttribute('aria-label', 'Path to add');
      form.append(input, make('button', 'btn', 'Add'));
      form.addEventListener('submit', (event) => {
        event.preventDefault();
        const typed = input.value.split('\n').map((p) => p.trim()).filter(Boolean);
        input.value = '';
        addPaths(typed);
      });
      adding.append(form, make('p', 'dev-note', 'Developer mode: type or paste full paths, one at a time.'));
    }
    part.append(adding);
    if (screen.rejected) {
      const note = make('p', 'task-rejected', screen.rejected);
      note.id = 'task-rejected';
      part.append(note);
    }
    return part;
  }

  function offered(option) {
    if (!option.when) return true;
    return Object.entries(option.when).every(([key, allowed]) => allowed.includes(screen.values[key]));
  }

  function setValue(key, value) {
    screen.values[key] = value;
    screen.touched.add(key);
    refreshForm();
  }

  function field(option) {
    const wrap = make('div', 'task-field');
    wrap.dataset.key = option.key;
    const id = `task-opt-${option.key}`;
    const label = make('label', '', option.label);
    label.htmlFor = id;
    let input;
    const value = screen.values[option.key];
    if (option.kind === 'choice') {
      input = make('select');
      for (const choice of option.choices || []) input.append(new Option(choice, choice, false, choice === value));
      input.addEventListener('change', () => setValue(option.key, input.value));
    } else if (option.kind === 'check') {
      input = make('input');
      input.type = 'checkbox';
      input.checked = Boolean(value);
      input.addEventListener('change', () => setValue(option.key, input.checked));
      wrap.classList.add('task-check');
    } else {
      input = make('input');
      input.type = option.kind === 'password' ? 'password' : option.kind === 'int' ? 'number' : 'text';
      input.value = value ?? '';
      if (option.placeholder) input.placeholder = option.placeholder;
      input.addEventListener('input', () => {
        screen.values[option.key] = option.kind === 'int' && input.value !== '' ? Number(input.value) : input.value;
        screen.touched.add(option.key);
        if (screen.task.id === 'rename') preview();
      });
    }
    input.id = id;
    if (option.kind === 'check') wrap.append(input, label);
    else wrap.append(label, input);
    if (option.kind === 'folder') {
      wrap.append(button('Choose…', async () => {
        const answer = await Api.call('pick_folder');
        if (answer.error) return Status.error(answer.error);
        if (answer.path) {
          input.value = answer.path;
          setValue(option.key, answer.path);
        }
      }));
    }
    if (option.hint) wrap.append(make('p', 'task-hint', option.hint));
    wrap.hidden = !offered(option);
    return wrap;
  }

  function formPart() {
    const form = make('section', 'task-form');
    form.id = 'task-form';
    const plain = screen.options.filter((o) => !o.advanced).map(field);
    form.append(...plain);
    const advanced = screen.options.filter((o) => o.advanced);
    if (advanced.length) {
      const fold = make('details', 'task-advanced');
      fold.append(make('summary', '', 'Advanced settings'), ...advanced.map(field));
      form.append(fold);
    }
    return form;
  }

  function refreshForm() {
    for (const option of screen.options) {
      const wrap = el('task-form').querySelector(`[data-key="${option.key}"]`);
      if (wrap) wrap.hidden = !offered(option);
    }
    if (screen.task.id === 'rename') preview();
  }

  function addonPart() {
    const a = screen.addon;
    if (!a || a.installed) return null;
    const row = make('div', 'task-addon');
    row.id = 'task-addon';
    row.append(make('p', '', `This needs the free ${a.name} add-on (${a.size}). ${a.why}`));
    const check = button('Check again', () => prepare().then(draw));
    if (a.can_install) {
      row.append(button(`Install ${a.name}`, async () => {
        const answer = await Api.call('addon_install', a.key);
        if (answer.error) return Status.error(answer.error);
        if (answer.job) follow(answer.job, () => prepare().then(draw));
      }, 'btn btn-primary'));
    } else if (a.url) {
      const link = make('a', '', `Get ${a.name}`);
      Object.assign(link, { href: a.url, target: '_blank', rel: 'noopener' });
      row.append(link);
    }
    row.append(check);
    return row;
  }

  function verb() {
    const n = screen.files.length;
    return screen.task.verb.replaceAll('{n}', String(n)).replaceAll('{s}', n === 1 ? '' : 's');
  }

  let previewSeq = 0;

  async function preview() {
    if (!el('rename-preview') || !screen) return;
    const seq = ++previewSeq;
    const answer = await Api.call('rename_preview', screen.paths, screen.values);
    const holder = el('rename-preview');
    if (seq !== previewSeq || !holder) return;  // a later preview is on its way
    if (answer.error) {
      holder.replaceChildren(make('p', 'task-error', answer.error));
      return;
    }
    const table = make('table', 'rename-table');
    const head = make('tr');
    head.append(make('th', '', 'Now'), make('th', '', 'Becomes'));
    table.append(head);
    for (const row of answer.rows) {
      const tr = make('tr', row.clash ? 'rename-clash' : row.changed ? 'rename-changed' : 'rename-same');
      const after = make('td', '', row.new);
      if (row.clash) after.append(make('span', 'rename-clash-note', ' - that name is taken, so it stays'));
      tr.append(make('td', '', row.old), after);
      table.append(tr);
    }
    holder.replaceChildren(table, make('p', 'rename-count', `${answer.changes} file${answer.changes === 1 ? '' : 's'} will be renamed.`));
  }

  function draw() {
    const body = el('task-body');
    body.replaceChildren();
    el('task-title').textContent = screen.task.title;
    el('task-desc').textContent = screen.task.desc;
    if (['files', 'folders'].includes(screen.task.pick)) body.append(itemsPart());
    const addon = addonPart();
    if (addon) body.append(addon);
    body.append(formPart());
    if (screen.task.id === 'rename') {
      const holder = make('section', 'rename-preview');
      holder.id = 'rename-preview';
      body.append(holder);
      preview();
    }
    const go = button(verb(), run, 'btn btn-primary btn-big');
    go.id = 'task-go';
    // A task on files waits for as many as it needs.
    go.disabled = screen.running || (['files', 'folders'].includes(screen.task.pick) && screen.files.length < Math.max(1, screen.task.min_files || 0));
    const result = make('section', 'task-result');
    result.id = 'task-result';
    body.append(go, result);
  }

  // ---- running

  async function run() {
    Status.set('');  // an earlier refusal is no longer the news
    const answer = await Api.call('task_run', screen.task.id, screen.paths, screen.values);
    if (answer.error) {
      Status.error(answer.error);
      showError(answer.error);
      return;
    }
    screen.running = true;
    el('task-go').disabled = true;
    follow(answer.job, showDone);
  }

  // Polls a job until it ends, drawing its progress and details meanwhile.
  function follow(job, onDone) {
    const result = el('task-result');
    const progress = make('p', 'task-progress', 'Starting…');
    progress.id = 'task-progress';
    const details = make('details', 'task-details');
    const log = make('pre', 'task-log');
    details.append(make('summary', '', 'Details'), log);
    result.replaceChildren(progress, details);
    const tick = async () => {
      const status = await Api.call('task_status', job);
      if (!screen) return;
      if (status.error && !status.state) return showError(status.error);
      progress.textContent = status.progress;
      log.textContent = (status.log || []).join('\n');
      if (status.state === 'running') return setTimeout(tick, POLL_MS);
      screen.running = false;
      if (el('task-go')) el('task-go').disabled = false;
      if (status.state === 'error') return showError(status.error, status.log);
      onDone(status);
    };
    setTimeout(tick, POLL_MS);
  }

  function showError(sentence, lines) {
    const result = el('task-result');
    const error = make('p', 'task-error', sentence);
    error.id = 'task-error';
    error.setAttribute('role', 'alert');
    result.replaceChildren(error);
    if (lines && lines.length) {
      const details = make('details', 'task-details');
      details.append(make('summary', '', 'Details'), make('pre', 'task-log', lines.join('\n')));
      result.append(details);
    }
  }

  function outputRow(out) {
    const row = make('li', 'task-output');
    row.append(make('span', 'task-output-name', out.name));
    if (out.size) row.append(make('span', 'task-output-size', out.size));
    if (out.note) row.append(make('span', 'task-output-note', out.note));
    const openIt = button('Open', () => (/\.pdf$/i.test(out.name) ? Opener.open(out.path)
      : Api.call('open_external', out.path).then((a) => a.error && Status.error(a.error))));
    openIt.setAttribute('aria-label', `Open ${out.name}`);
    const show = button('Show in folder', () => Api.call('show_in_folder', out.path).then((a) => a.error && Status.error(a.error)));
    row.append(openIt, show);
    return row;
  }

  // What a task that went on couldn't do (a file, a page) is said beside "Done.", not only in the details.
  function shortfalls(lines) {
    return lines.filter((line) => /^(FAILED|NOTE) /.test(line)).map(plainLine);
  }

  function plainLine(line) {
    return line.replace(/^NOTE /, '').replace(/^FAILED ([^:]*): /, '$1: ');
  }

  function showDone(status) {
    const result = el('task-result');
    const outputs = status.outputs || [];
    const notes = shortfalls(status.log || []);
    const heading = make('h3', 'task-done', outputs.length || notes.length ? 'Done.' : 'Done - nothing needed changing.');
    heading.id = 'task-done';
    const said = make('ul', 'task-notes');
    said.id = 'task-notes';
    said.append(...notes.map((line) => make('li', 'task-note', line)));
    const rows = make('ul', 'task-output-list');
    rows.append(...outputs.map(outputRow));
    const details = make('details', 'task-details');
    details.append(make('summary', '', 'Details'), make('pre', 'task-log', (status.log || []).join('\n')));
    result.replaceChildren(heading, ...(notes.length ? [said] : []), rows, details);
    if (screen.task.id === 'rename') {
      screen.paths = outputs.map((o) => o.path);
      prepare().then(preview);
    }
  }

  async function init() {
    el('task-back').addEventListener('click', close);
    const dropped = window.onFilesDropped;
    window.onFilesDropped = (paths) => {
      if (screen && ['files', 'folders'].includes(screen.task.pick)) return addPaths(paths);
      return dropped(paths);
    };
    const answer = await Api.call('task_list');
    if (answer.error) return Status.error(answer.error);
    list = answer;
    drawCards();
  }

  document.addEventListener('DOMContentLoaded', init);
  return { open, close };
})();
