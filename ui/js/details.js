// The Details dialog: what the app knows of the document on screen, as a two-column table.
'use strict';

const Details = (() => {
  function table(rows) {
    const holder = document.createElement('table');
    holder.className = 'details-table';
    const body = document.createElement('tbody');
    for (const row of rows) {
      const line = document.createElement('tr');
      const label = document.createElement('th');
      label.scope = 'row';
      label.textContent = String(row.label ?? '');
      const value = document.createElement('td');
      value.textContent = String(row.value ?? '');
      line.append(label, value);
      body.append(line);
    }
    holder.append(body);
    return holder;
  }

  async function show() {
    const shown = Viewer.shown();
    if (!shown || Dialogs.isOpen()) return;
    const answer = await Api.doc(shown.tab, 'details');
    if (!Status.show(answer)) return;
    const rows = Array.isArray(answer.rows) ? answer.rows : [];
    await Dialogs.ask({
      title: 'Details',
      content: table(rows),
      buttons: [{ label: 'Close', value: true, kind: 'primary' }],
    });
  }

  function init() {
    document.getElementById('tool-details').addEventListener('click', show);
  }

  return { init, show };
})();
