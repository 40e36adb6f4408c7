// What the page knows of each open document: its latest DocumentInfo, what the app
// remembered of it, and how the person is viewing it (page, zoom, fit).
'use strict';

const Docs = (() => {
  const byTab = new Map();

  // Keeps the newest DocumentInfo of a record that carries one; answers the entry.
  function put(record) {
    if (!record || !record.tab || !Array.isArray(record.pages)) return null;
    let entry = byTab.get(record.tab);
    if (!entry) {
      entry = {
        tab: record.tab, info: null, memory: record.memory || {}, remembers: record.remembers !== false,
        view: null, generation: 0,
      };
      byTab.set(record.tab, entry);
    }
    entry.info = record;
    entry.sizesDue = Boolean(record.sizes_to_come);
    return entry;
  }

  // The pages' own sizes, where the open gave page 1's for every page; answers whether
  // they were taken.
  function sized(entry, answer) {
    if (!entry.sizesDue || answer.tab !== entry.tab || !Array.isArray(answer.pages)) return false;
    if (answer.pages.length !== entry.info.pages.length) return false;
    entry.info = { ...entry.info, pages: answer.pages, sizes_to_come: false };
    entry.sizesDue = false;
    return true;
  }

  const get = (tab) => byTab.get(tab) || null;
  const drop = (tab) => byTab.delete(tab);

  return { put, sized, get, drop };
})();
