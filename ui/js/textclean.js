// "Clean up text" on the home screen: the pasted text, a button per clean-up, and the
// answer with Copy. The app does the clean-up at once; no job runs.
'use strict';

const TextClean = (() => {
  const el = (id) => document.getElementById(id);
  const LABELS = [
    'Remove tracking from links', 'Plain text (tidy spaces)', 'UPPER CASE', 'lower case', 'Title Case',
    'Sentence case', 'Join into one line', 'Remove blank lines', 'Sort lines A–Z', 'Remove duplicate lines',
    'Count words',
  ];

  async function run(label, button) {
    for (const b of el('textclean-modes').children) b.setAttribute('aria-pressed', String(b === button));
    const answer = await Api.call('text_transform', el('textclean-input').value, label);
    if (answer.error) {
      Status.error(answer.error);
      return;
    }
    el('textclean-output').value = answer.text;
    el('textclean-answer').hidden = false;
  }

  async function copy() {
    const output = el('textclean-output');
    try {
      await navigator.clipboard.writeText(output.value);
    } catch {
      // Without the clipboard interface (an older web view), copy the selection.
      output.select();
      if (!document.execCommand('copy')) {
        Status.error("The text couldn't be copied - select it and press Ctrl+C.");
        return;
      }
    }
    Status.toast('Copied.');
  }

  function init() {
    const modes = el('textclean-modes');
    for (const label of LABELS) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'btn';
      button.textContent = label;
      button.setAttribute('aria-pressed', 'false');
      button.addEventListener('click', () => run(label, button));
      modes.append(button);
    }
    el('textclean-copy').addEventListener('click', copy);
  }

  document.addEventListener('DOMContentLoaded', init);
  return { run };
})();
