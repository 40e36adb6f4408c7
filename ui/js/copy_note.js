// The bar above a PDF copy that doesn't show the file as it looks (the words only), saying so.
'use strict';

const CopyNote = (() => {
  function follow(entry) {
    const converted = entry && entry.info && entry.info.converted;
    const note = (converted && converted.note) || '';
    document.getElementById('copy-note').textContent = note;
    document.getElementById('copy-bar').hidden = !note;
  }

  return { follow };
})();
