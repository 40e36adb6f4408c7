// Runs before the page is first painted: the look chosen last time, so the window doesn't open
// in the light theme and then turn dark. The app's own record follows and stands.
'use strict';

const EarlyLook = (() => {
  const KEY = 'orlenzo-look';

  function keep(theme, look) {
    try {
      localStorage.setItem(KEY, JSON.stringify({ theme, look }));
    } catch {
      // no storage (a private window): the app's record paints it a moment later
    }
  }

  try {
    const kept = JSON.parse(localStorage.getItem(KEY) || 'null');
    if (kept && /^(light|dark)$/.test(kept.theme)) document.documentElement.dataset.theme = kept.theme;
    if (kept && /^[a-z]+$/.test(kept.look || '')) document.documentElement.dataset.look = kept.look;
  } catch {
    // nothing kept
  }

  return { keep };
})();
