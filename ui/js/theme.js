// The four looks, each light and dark, and the light, dark and system themes.
'use strict';

const Theme = (() => {
  const LOOKS = [
    { id: 'classic', label: 'Classic' },
    { id: 'highlighter', label: 'Highlighter' },
    { id: 'teal', label: 'Teal' },
    { id: 'midnight', label: 'Midnight' },
  ];
  const THEMES = [
    { id: 'system', label: 'Same as the computer' },
    { id: 'light', label: 'Light' },
    { id: 'dark', label: 'Dark' },
  ];
  const systemDark = window.matchMedia('(prefers-color-scheme: dark)');
  let theme = 'system';
  let look = 'classic';
  let known = false;  // the app's choice has come; until then the early look stands

  function paint() {
    if (known) {
      const dark = theme === 'dark' || (theme === 'system' && systemDark.matches);
      document.documentElement.dataset.theme = dark ? 'dark' : 'light';
      document.documentElement.dataset.look = look;
      EarlyLook.keep(document.documentElement.dataset.theme, look);
    }
    document.querySelectorAll('[data-pick-theme]').forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.pickTheme === theme)));
    document.querySelectorAll('[data-pick-look]').forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.pickLook === look)));
  }

  function apply(newTheme, newLook) {
    if (THEMES.some((t) => t.id === newTheme)) theme = newTheme;
    if (LOOKS.some((l) => l.id === newLook)) look = newLook;
    known = true;
    paint();
  }

  async function chooseTheme(id) {
    apply(id, look);
    const answer = await Api.call('theme_set', id);
    if (answer.error) Status.error(answer.error);
  }

  async function chooseLook(id) {
    apply(theme, id);
    const answer = await Api.call('look_set', id);
    if (answer.error) Status.error(answer.error);
  }

  function buildPanel(panel) {
    const themeGroup = panel.querySelector('#theme-choices');
    for (const t of THEMES) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'choice';
      b.dataset.pickTheme = t.id;
      b.textContent = t.label;
      b.addEventListener('click', () => chooseTheme(t.id));
      themeGroup.append(b);
    }
    const lookGroup = panel.querySelector('#look-choices');
    for (const l of LOOKS) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'choice look-choice';
      b.dataset.pickLook = l.id;
      const swatch = document.createElement('span');
      swatch.className = 'swatch swatch-' + l.id;
      b.append(swatch, document.createTextNode(l.label));
      b.addEventListener('click', () => chooseLook(l.id));
      lookGroup.append(b);
    }
    paint();
  }

  function init() {
    buildPanel(document.getElementById('appearance-panel'));
    Dialogs.popover(document.getElementById('appearance-button'), document.getElementById('appearance-panel'));
    systemDark.addEventListener('change', paint);
    paint();
  }

  return { init, apply };
})();
