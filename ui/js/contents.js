// The document's own contents list in the side panel: click an entry to go there.
'use strict';

const Contents = (() => {
  const el = (id) => document.getElementById(id);
  const isOpen = () => !el('contents-panel').hidden;

  function entryItem(entry) {
    const item = document.createElement('li');
    item.className = 'contents-entry';
    item.style.setProperty('--level', String(Math.max(0, (entry.level || 1) - 1)));
    if (!Number.isInteger(entry.page)) {
      // Points nowhere in this document: shown for its place in the list only.
      const label = document.createElement('span');
      label.className = 'contents-nowhere';
      label.title = "This entry doesn't point to a page";
      label.textContent = entry.title;
      item.append(label);
      return item;
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'contents-link';
    button.textContent = entry.title;
    button.title = `Page ${entry.page + 1}`;
    button.addEventListener('click', () => {
      if (typeof entry.y === 'number') Viewer.reveal(entry.page, entry.y);
      else Viewer.goTo(entry.page);
    });
    item.append(button);
    return item;
  }

  function fill(outline) {
    const holder = el('contents-list');
    holder.replaceChildren(...outline.map(entryItem));
    el('contents-empty').hidden = outline.length > 0;
  }

  // Read afresh each time: page changes move where the entries point.
  async function open() {
    const shown = Viewer.shown();
    if (!shown) return;
    Focus.leave();
    Search.close();
    el('contents-panel').hidden = false;
    el('tool-contents').setAttribute('aria-pressed', 'true');
    el('contents-list').replaceChildren();
    el('contents-empty').hidden = true;
    const answer = await Api.doc(shown.tab, 'outline');
    if (Viewer.shown() !== shown || !isOpen()) return;
    if (!Status.show(answer)) return;
    fill(Array.isArray(answer.outline) ? answer.outline : []);
  }

  function close() {
    if (!isOpen()) return;
    el('contents-panel').hidden = true;
    el('tool-contents').setAttribute('aria-pressed', 'false');
  }

  const toggle = () => (isOpen() ? close() : open());

  // Another document on screen (or none): the panel shows its list instead.
  function follow(entry) {
    if (entry && isOpen()) open();
    else close();
  }

  function init() {
    el('tool-contents').addEventListener('click', toggle);
    el('contents-close').addEventListener('click', close);
  }

  return { init, open, close, follow };
})();
