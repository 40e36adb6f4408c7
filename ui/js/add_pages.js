// "Add pages from files…": the pages of other PDFs and pictures after the page in view.
'use strict';

const AddPages = (() => {
  // The picker in the window; developer mode has none, so a box for paths, one a line.
  async function choose() {
    if (Api.hasBridge() && !App.dev) {
      const answer = await Api.call('pick_files', 'doc', true);
      if (answer.error) Status.error(answer.error);
      return answer.paths || [];
    }
    const typed = await Dialogs.prompt({ title: 'Add pages from files', label: 'Paths of the files, one a line', okLabel: 'Add pages', lines: 4 });
    return typed === null ? [] : typed.split('\n').map((p) => p.trim()).filter(Boolean);
  }

  async function add() {
    const tab = Tabs.current();
    if (tab === null) return;
    const paths = await choose();
    if (!paths.length) return;
    const answer = await Api.doc(tab, 'insert_from_files', Viewer.page(), paths);
    if (Status.show(answer)) Tools.take(answer, { follow: answer.first, changed: true, stay: false });
  }

  function init() {
    document.getElementById('tool-add-pages').addEventListener('click', add);
  }

  return { init };
})();
