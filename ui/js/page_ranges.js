// Pages typed as ranges ("1-3, 6"): the page indexes they name, in order, within the document.
'use strict';

const PageRanges = (() => {
  const MOST = 10000;   // pages one range may name, so "1-999999999" can't hang the page

  const RANGE = /^(\d+)(?:\s*-\s*(\d+))?$/;
  const parts = (text) => String(text).split(',').map((part) => part.trim()).filter(Boolean);

  // Whether every part is a page or a range of pages.
  const valid = (text) => parts(text).length > 0 && parts(text).every((part) => RANGE.test(part));

  // A part that is neither is passed over.
  function parse(text, count = Infinity) {
    const pages = [];
    for (const part of parts(text)) {
      const m = part.match(RANGE);
      if (!m) continue;
      const from = Number(m[1]);
      const to = m[2] ? Number(m[2]) : from;
      for (let n = from; n <= Math.min(to, from + MOST, count); n++) if (n >= 1) pages.push(n - 1);
    }
    return pages;
  }

  return { parse, valid };
})();
