// A thumbnail's right-click menu: the page operations, for that page.
'use strict';

const ThumbMenu = (() => {
  const ITEMS = [
    ['tool-rotate-left', 'Turn left'], ['tool-rotate-right', 'Turn right'], ['tool-duplicate', 'Duplicate page'],
    ['tool-blank', 'Blank page'], ['tool-delete', 'Delete page'], ['tool-extract', 'Save this page as a PDF…'],
    ['tool-page-picture', 'Save page as picture'],
  ];
  let menu = null;

  function close() {
    menu?.remove();
    menu = null;
  }

  function build(x, y) {
    const { el } = Dom;
    menu = el('div', { className: 'menu-panel thumb-menu', role: 'menu', 'aria-label': 'Page' },
      ...ITEMS.map(([id, label]) => {
        const item = el('button', { type: 'button', className: 'choice', role: 'menuitem', textContent: label });
        item.disabled = document.getElementById(id).disabled;
        item.addEventListener('click', () => {
          close();
          document.getElementById(id).click();
        });
        return item;
      }));
    document.body.append(menu);
    // Inside the window, however near its edge the click was.
    const box = menu.getBoundingClientRect();
    menu.style.left = Math.min(x, innerWidth - box.width - 4) + 'px';
    menu.style.top = Math.min(y, innerHeight - box.height - 4) + 'px';
    menu.querySelector('button:not(:disabled)')?.focus();
  }

  function open(event) {
    const thumb = event.target.closest('.thumb');
    if (!thumb) return;
    event.preventDefault();
    close();
    Viewer.goTo(Number(thumb.dataset.page));
    build(event.clientX, event.clientY);
  }

  function init() {
    document.getElementById('thumbs').addEventListener('contextmenu', open);
    document.addEventListener('pointerdown', (event) => { if (menu && !menu.contains(event.target)) close(); });
    document.addEventListener('keydown', (event) => { if (menu && event.key === 'Escape') close(); });
  }

  return { init };
})();
