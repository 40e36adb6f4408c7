// What is on each page of the document on screen (words, marks, links, form boxes), asked
// once per page and per change of the document.
'use strict';

const Layouts = (() => {
  let stamp = '';          // tab and generation the kept answers belong to
  let byPage = new Map();  // page index -> Promise of the page_layout record

  const stampOf = (entry) => entry.tab + '#' + entry.generation;

  // Answers the page's layout record, or null when the app can't give it.
  function get(entry, index) {
    if (stampOf(entry) !== stamp) {
      stamp = stampOf(entry);
      byPage = new Map();
    }
    if (!byPage.has(index)) {
      const kept = byPage;
      const asked = Api.doc(entry.tab, 'page_layout', index).then((layout) => {
        if (!layout.error) return layout;
        kept.delete(index);   // asked again next time
        return null;
      });
      byPage.set(index, asked);
    }
    return byPage.get(index);
  }

  return { get, stampOf };
})();
