// "Save page as picture": the page in view as a PNG file beside the document.
'use strict';

const PagePicture = (() => {
  async function save() {
    const tab = Tabs.current();
    if (tab === null) return;
    Status.busy('Saving the page as a picture\u2026');
    const answer = await Api.doc(tab, 'page_picture', Viewer.page());
    Status.show(answer);
  }

  function init() {
    document.getElementById('tool-page-picture').addEventListener('click', save);
  }

  return { init };
})();
