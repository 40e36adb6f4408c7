// The side bar: the panels of the rail at the right share one place, so opening one closes
// the one that was open (through its own close button, so its module knows).
'use strict';

const SideBar = (() => {
  const panels = () => [...document.querySelectorAll('#side-rail [aria-controls]')]
    .map((button) => document.getElementById(button.getAttribute('aria-controls')));

  function opened(panel) {
    for (const other of panels()) {
      if (other !== panel && !other.hidden) other.querySelector('.side-head [aria-label^="Close"]')?.click();
    }
  }

  function init() {
    const watch = new MutationObserver((changes) => {
      for (const change of changes) if (!change.target.hidden) opened(change.target);
    });
    for (const panel of panels()) watch.observe(panel, { attributes: true, attributeFilter: ['hidden'] });
  }

  return { init };
})();
