// The Comments panel: every comment, mark and link of the document by page, to go to or delete.
'use strict';

const Comments = (() => {
  const el = (id) => document.getElementById(id);
  const isOpen = () => !el('comments-panel').hidden;
  const capital = (s) => s.charAt(0).toUpperCase() + s.slice(1);
  let asked = 0;   // the latest list asked for; an older answer is dropped

  function entry(page, item) {
    const row = document.createElement('li');
    row.className = 'comment-entry';
    row.dataset.kind = item.kind;
    const go = document.createElement('button');
    go.type = 'button';
    go.className = 'contents-link';
    const said = item.text ? ': ' + item.text : '';
    go.textContent = capital(item.kind) + said;
    go.title = 'Go to it on page ' + (page + 1);
    go.addEventListener('click', () => Viewer.goTo(page));
    row.append(go);
    if (item.note) {
      const note = document.createElement('p');
      note.className = 'comment-note';
      note.textContent = item.note;
      row.append(note);
    }
    if (item.author) {
      const who = document.createElement('p');
      who.className = 'comment-author';
      who.textContent = item.author;
      row.append(who);
    }
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'btn btn-quiet btn-danger comment-delete';
    remove.textContent = 'Delete';
    remove.addEventListener('click', () => Tools.edit('comment_delete', [page, item.xref, item.kind]));
    row.append(remove);
    return row;
  }

  function fill(record) {
    const pages = Array.isArray(record.pages) ? record.pages : [];
    el('comments-empty').hidden = pages.length > 0;
    el('comments-list').replaceChildren(...pages.map(({ page, items }) => {
      const section = document.createElement('li');
      const head = document.createElement('h3');
      head.className = 'side-sub';
      head.textContent = 'Page ' + (page + 1);
      const list = document.createElement('ol');
      list.className = 'contents-list';
      list.append(...items.map((item) => entry(page, item)));
      section.append(head, list);
      return section;
    }));
  }

  async function open() {
    const shown = Viewer.shown();
    if (!shown) return;
    el('comments-panel').hidden = false;
    el('tool-comments').setAttribute('aria-pressed', 'true');
    const turn = ++asked;
    const answer = await Api.doc(shown.tab, 'comments');
    if (turn !== asked || Viewer.shown() !== shown || !isOpen() || !Status.show(answer)) return;
    fill(answer);
  }

  // Any change to the document (an edit on the page, undo, redo) may add or take a comment.
  function changed() {
    if (isOpen()) open();
  }

  function close() {
    if (!isOpen()) return;
    el('comments-panel').hidden = true;
    el('tool-comments').setAttribute('aria-pressed', 'false');
  }

  const toggle = () => (isOpen() ? close() : open());

  function follow(entry) {
    if (entry && isOpen()) open();
    else close();
  }

  function init() {
    el('tool-comments').addEventListener('click', toggle);
    el('comments-close').addEventListener('click', close);
  }

  return { init, open, close, follow, changed };
})();
