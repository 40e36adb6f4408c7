// Focus mode: only the pages show. The app fills the screen with the window too; in
// developer mode it leaves the browser as it is and the page still hides its chrome.
'use strict';

const Focus = (() => {
  let on = false;
  let dropHint = () => {};   // takes the "press Escape" toast away

  // The person may have filled the screen with the window's own button.
  const fullNow = () => window.innerWidth >= screen.width && window.innerHeight >= screen.height;

  async function set(wanted) {
    if (wanted === on || (wanted && !Viewer.shown())) return;
    on = wanted;
    document.body.classList.toggle('focus-mode', on);
    document.getElementById('tool-focus').setAttribute('aria-pressed', String(on));
    dropHint();
    dropHint = on ? Status.toast('Press Escape to leave focus mode.') : () => {};
    const answer = await Api.call('fullscreen', wanted, fullNow());
    if (answer.error) Status.error(answer.error);
  }

  function init() {
    document.getElementById('tool-focus').addEventListener('click', () => set(!on));
  }

  // No document on screen: nothing to focus on.
  const follow = (entry) => { if (!entry) set(false); };

  return {
    init, follow,
    toggle: () => set(!on),
    leave: () => set(false),
    isOn: () => on,
  };
})();
