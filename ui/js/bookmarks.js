// Bookmarked pages: kept in the document's memory by the app, marked on the thumbnails and
// listed in the contents panel. The app moves them along when pages move or go.
'use strict';

const Bookmarks = (() => {
  const el = (id) => document.getElementById(id);
  const marks = (entry) => (entry && Array.isArray(entry.memory.bookmarks) ? entry.memory.bookmarks : []);

  function paint() {
    const entry = Viewer.shown();
    const pages = new Set(marks(entry));
    document.querySelectorAll('#thumbs .thumb').forEach((thumb) => {
      thumb.classList.toggle('thumb-bookmarked', pages.has(Number(thumb.dataset.page)));
    });
    pageShown(entry ? entry.view.page : 0);
    list(entry);
  }

  function pageShown(index) {
    const on = marks(Viewer.shown()).includes(index);
    const button = el('tool-bookmark');
    button.setAttribute('aria-pressed', String(on));
    button.title = on ? 'Remove the bookmark of this page (Ctrl+D)' : 'Bookmark this page (Ctrl+D)';
  }

  function list(entry) {
    const pages = marks(entry);
    el('bookmarks-section').hidden = pages.length === 0;
    el('bookmarks-list').replaceChildren(...pages.map((page) => {
      const item = document.createElement('li');
      item.className = 'bookmark-entry';
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'contents-link';
      button.textContent = `Page ${page + 1}`;
      button.addEventListener('click', () => Viewer.goTo(page));
      item.append(button);
      return item;
    }));
  }

  async function toggle() {
    const entry = Viewer.shown();
    if (!entry) return;
    if (entry.remembers === false) {
      Status.set("Bookmarks aren't kept for password-protected documents.");
      return;
    }
    const page = entry.view.page;
    const had = marks(entry).includes(page);
    const bookmarks = had ? marks(entry).filter((p) => p !== page) : [...marks(entry), page].sort((a, b) => a - b);
    const answer = await Api.doc(entry.tab, 'doc_remember', { bookmarks });
    if (!Status.show(answer)) return;
    if (!answer.remembered) {
      Status.set("Bookmarks aren't kept for this document.");
      return;
    }
    entry.memory = answer.memory || {};
    if (Viewer.shown() === entry) paint();
    Status.set(had ? `Bookmark of page ${page + 1} removed.` : `Page ${page + 1} bookmarked.`);
  }

  // After a page operation: the app has moved the bookmarks with their pages.
  async function changed() {
    const entry = Viewer.shown();
    if (!entry || entry.remembers === false) return paint();
    const answer = await Api.doc(entry.tab, 'doc_memory');
    if (answer && answer.memory && typeof answer.memory === 'object') entry.memory = answer.memory;
    if (Viewer.shown() === entry) paint();
  }

  function init() {
    el('tool-bookmark').addEventListener('click', toggle);
  }

  return { init, toggle, paint, pageShown, changed, marked: (index) => marks(Viewer.shown()).includes(index) };
})();
