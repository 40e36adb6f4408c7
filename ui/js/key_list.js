// F1 or "?": the list of keys, in a dialog.
'use strict';

const KeyList = (() => {
  const KEYS = [
    ['Ctrl+O', 'Open a file'],
    ['Ctrl+S', 'Save an edited copy beside the file'],
    ['Ctrl+Shift+S', 'Save a copy where you choose'],
    ['Ctrl+P', 'Print'],
    ['Ctrl+W', 'Close the tab'],
    ['Ctrl+Tab, Ctrl+PageDown', 'The next tab'],
    ['Ctrl+Shift+Tab, Ctrl+PageUp', 'The tab before'],
    ['Ctrl+Z', 'Undo'],
    ['Ctrl+Y, Ctrl+Shift+Z', 'Redo'],
    ['Ctrl+F', 'Find words in the document'],
    ['F3, Shift+F3', 'The next or the previous match'],
    ['Ctrl+G', 'Go to a page'],
    ['Ctrl+D', 'Bookmark this page'],
    ['Ctrl++, Ctrl+-, +, -', 'Zoom in, zoom out'],
    ['Ctrl+1', 'Actual size'],
    ['Ctrl+0', 'Actual size, or fit the width'],
    ['Page Down, Page Up, arrows', 'The next or the previous page'],
    ['Home, End', 'The first or the last page'],
    ['Delete', 'Delete the chosen mark or box'],
    ['F11', 'Show only the pages'],
    ['Escape', 'Put the tool down, leave the search or focus mode'],
    ['F1, ?', 'This list'],
  ];

  // macOS names the Command key where the others say Ctrl.
  const named = (keys) => (App.mac ? keys.replaceAll('Ctrl+', '⌘') : keys);

  function table() {
    const { el } = Dom;
    return el('table', { className: 'keys-table' }, el('tbody', {}, ...KEYS.map(([keys, what]) =>
      el('tr', {}, el('th', { scope: 'row' }, ...named(keys).split(', ').flatMap((k, i) => (i ? [', ', el('kbd', { textContent: k })] : [el('kbd', { textContent: k })]))),
        el('td', { textContent: what })))));
  }

  let shown = false;
  async function show() {
    if (shown) return;
    shown = true;
    await Dialogs.ask({ title: 'Keys', content: table(), buttons: [{ label: 'Close', value: true, kind: 'primary' }] });
    shown = false;
  }

  function init() {
    document.getElementById('tool-keys').addEventListener('click', show);
  }

  return { init, show };
})();
