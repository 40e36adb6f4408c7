// Small builders of page elements; properties are set as properties (text as text, never HTML).
'use strict';

const Dom = (() => {
  function el(tag, props = {}, ...kids) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === 'dataset') Object.assign(node.dataset, v);
      else if (k in node) node[k] = v;
      else node.setAttribute(k, v);
    }
    node.append(...kids);
    return node;
  }
  const button = (id, label, kind = '') => el('button', { type: 'button', id, className: 'btn ' + kind, textContent: label });
  return { el, button };
})();
