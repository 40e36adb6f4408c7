// Saving what the translation panel shows: "Save as text" (the cards in page order, each
// under "Page n") and "Save as PDF" (the cards by page index). The panel hands over a source
// that answers {tab, language, cards: [{index, text}], missing: [index]} at the moment a button
// is pressed; missing pages are those the panel shows as not translated.
'use strict';

const TranslateSave = (() => {
  const devMode = () => !Api.hasBridge() || App.dev;
  const shownCards = (cards) => (cards || []).filter((card) => Number.isInteger(card.index) && card.index >= 0)
    .sort((a, b) => a.index - b.index);

  function asText(cards) {
    return shownCards(cards).filter((card) => (card.text || '').trim())
      .map((card) => 'Page ' + (card.index + 1) + '\n\n' + card.text.trim()).join('\n\n');
  }

  function asPages(cards) {
    const pages = {};
    for (const card of shownCards(cards)) pages[String(card.index)] = card.text || '';
    return pages;
  }

  // Without the app window the person types where the file goes, as for pictures; the app
  // proposes the name the window's dialog would, made free beside the document.
  async function typedPath(tab, language, ext) {
    const proposed = await Api.doc(tab, 'translate_save_name', language, ext.slice(1));
    return Dialogs.savePath({
      title: ext === '.pdf' ? 'Save as PDF' : 'Save as text',
      value: proposed.path || '',
      extensions: [ext],
    });
  }

  // What a save left out: the pages that weren't translated, by number.
  function missingNote(missing) {
    const numbers = [...new Set(missing || [])].sort((a, b) => a - b).map((index) => String(index + 1));
    if (!numbers.length) return '';
    if (numbers.length === 1) return ` Page ${numbers[0]} is missing - it wasn't translated.`;
    return ` Pages ${numbers.slice(0, -1).join(', ')} and ${numbers[numbers.length - 1]} are missing - they weren't translated.`;
  }

  async function save(kind, source) {
    const { tab = null, language = '', cards = [], missing = [] } = source() || {};
    const pdf = kind === 'pdf';
    const what = pdf ? asPages(cards) : asText(cards);
    const empty = pdf ? !Object.values(what).some((text) => text.trim()) : !what.trim();
    if (empty) {
      Status.error('Nothing translated yet.');
      return null;
    }
    let path = null;
    if (devMode()) {
      path = await typedPath(tab, language, pdf ? '.pdf' : '.txt');
      if (path === null || !path.trim()) return null;
      path = path.trim();
    }
    Status.busy(pdf ? 'Making the PDF\u2026' : 'Saving\u2026');
    const answer = await Api.doc(tab, pdf ? 'translate_save_pdf' : 'translate_save', what, language, path);
    if (answer.cancelled) Status.busy(false);
    else Status.show(answer.saved ? { ...answer, status: answer.status + missingNote(missing) } : answer);
    return answer;
  }

  // The two buttons, for the panel to place where it shows its cards.
  function buttons(source) {
    const row = document.createElement('div');
    row.className = 'translate-save';
    for (const [kind, label] of [['text', 'Save as text'], ['pdf', 'Save as PDF']]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'btn translate-save-' + kind;
      button.textContent = label;
      button.addEventListener('click', async () => {
        button.disabled = true;
        try {
          await save(kind, source);
        } finally {
          button.disabled = false;
        }
      });
      row.append(button);
    }
    return row;
  }

  return { asText, asPages, save, buttons };
})();
