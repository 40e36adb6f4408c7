// The sheets a print puts out: one per page asked for, each page's picture fitted into the
// printable area of the sheet the print dialog chose, on white.
'use strict';

const PrintSheets = (() => {
  // `shots` are the pages' pictures ({src}); answers once the pictures are decoded.
  async function fill(holder, shots) {
    const sheets = shots.map((shot) => Dom.el('div', { className: 'print-sheet' }, Dom.el('img', { src: shot.src, alt: '' })));
    holder.replaceChildren(...sheets);
    await Promise.all(sheets.map((sheet) => sheet.firstChild.decode().catch(() => {})));
  }

  const empty = (holder) => holder.replaceChildren();

  return { fill, empty };
})();
