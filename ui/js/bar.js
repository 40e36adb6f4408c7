// The one bar of document tools: its menus, the mark-up bar shown while Mark up is on, and the
// More menu that takes the groups the window is too narrow for.
'use strict';

const Bar = (() => {
  const el = (id) => document.getElementById(id);

  function closeMenus() {
    for (const panel of document.querySelectorAll('#mainbar .menu-panel')) if (!panel.hidden) menuButton(panel).click();
  }

  // Every menu of the bar opens under its button, closes the others and closes once an item is
  // chosen. Share keeps its own (it looks at the document first).
  function wireMenus() {
    document.querySelectorAll('#mainbar .menu > [aria-controls]').forEach((button) => {
      const panel = el(button.getAttribute('aria-controls'));
      if (button.id !== 'tool-share') Dialogs.popover(button, panel);
      button.addEventListener('click', () => {
        if (panel.hidden) return;
        for (const other of document.querySelectorAll('#mainbar .menu-panel')) {
          if (other !== panel && !other.contains(panel) && !other.hidden) menuButton(other).click();
        }
      });
      panel.addEventListener('click', (event) => {
        if (event.target.closest('[role^="menuitem"]')) closeMenus();
      });
    });
  }

  const menuButton = (panel) => document.querySelector(`[aria-controls="${panel.id}"]`);

  // Items that stand for a button elsewhere (a mark-up tool, a side panel) press that button.
  function wirePresses() {
    document.querySelectorAll('[data-press]').forEach((item) => item.addEventListener('click', () => {
      const target = document.querySelector(item.dataset.press);
      if (target.closest('#markbar')) showMarkup(true);
      if (target.getAttribute('aria-pressed') !== 'true') target.click();
    }));
  }

  // ---- the mark-up bar

  function showMarkup(on) {
    el('markbar').hidden = !on;
    el('tool-markup').setAttribute('aria-pressed', String(on));
    if (!on) Markup.putDown();
  }

  // ---- More: the last groups go into it, one by one, while the bar is too narrow

  const bar = () => el('mainbar');
  const overflows = () => bar().scrollWidth > bar().clientWidth + 1;
  const spots = new Map();   // a group in More -> the empty place it left in the bar

  function putBack() {
    for (const [group, spot] of spots) spot.replaceWith(group);
    spots.clear();
  }

  function moveOut(group) {
    const spot = document.createElement('span');
    spot.hidden = true;
    group.replaceWith(spot);
    spots.set(group, spot);
    el('more-menu').prepend(group);
  }

  // Labels go first, group by group, then the groups themselves, the lowest in rank first.
  function fit() {
    putBack();
    const ranked = [...bar().querySelectorAll(':scope > [data-overflow]')].sort((a, b) => a.dataset.overflow - b.dataset.overflow);
    ranked.forEach((group) => group.classList.toggle('compact', group.hasAttribute('data-always-compact')));
    const more = document.querySelector('.more-menu');
    more.hidden = true;
    for (const group of ranked) {
      if (!overflows()) return;
      group.classList.add('compact');
    }
    for (const group of ranked) {
      if (!overflows()) return;
      more.hidden = false;
      moveOut(group);
    }
  }

  function init() {
    wireMenus();
    wirePresses();
    el('tool-markup').addEventListener('click', () => showMarkup(el('markbar').hidden));
    new ResizeObserver(() => fit()).observe(bar());
  }

  // Another screen: its menus close; the home screen has no mark-up bar.
  function follow(entry) {
    closeMenus();
    if (!entry) showMarkup(false);
  }

  return { init, follow, showMarkup, closeMenus };
})();
