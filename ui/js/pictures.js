// Pictures on a page, while no tool is chosen: an outline and a picture button for each, and
// a viewer with the picture's pixels that copies, saves or swaps it.
'use strict';

const Pictures = (() => {
  const make = (tag, props = {}) => Object.assign(document.createElement(tag), props);

  // Outlines never take the pointer, so words under a page-sized scan stay selectable.
  function decorate(layer, images, page, index) {
    for (const picture of images) {
      const outline = make('div', { className: 'picture-outline' + (picture.page_sized ? ' picture-page-sized' : '') });
      Viewer.place(outline, picture.rect, page);
      const button = make('button', { type: 'button', className: 'picture-button', textContent: 'Picture' });
      button.title = 'Picture ' + picture.w + ' \u00d7 ' + picture.h + ' pixels';
      button.setAttribute('aria-label', 'View picture');
      button.dataset.k = String(picture.k);
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        view(index, picture);
      });
      outline.append(button);
      layer.append(outline);
    }
  }


  async function view(index, picture) {
    const tab = Viewer.shown()?.tab;
    if (tab === undefined) return;
    const got = await Api.doc(tab, 'picture_get', index, picture.k, picture.xref, picture.rect);
    if (!Status.show(got)) return;
    const content = make('div', { className: 'picture-view' });
    content.append(make('img', { className: 'picture-shown', alt: 'The picture', src: got.src }));
    content.append(make('p', { className: 'picture-size', textContent: got.w + ' \u00d7 ' + got.h + ' pixels, ' + got.dpi + ' dpi' }));
    if (got.smaller) content.append(make('p', { className: 'picture-note', textContent: 'Shown smaller here; saving and copying keep every pixel.' }));
    const choice = await Dialogs.ask({
      title: 'Picture',
      content,
      buttons: [
        { label: 'Copy', value: 'copy' },
        { label: 'Save\u2026', value: 'save', kind: 'primary' },
        { label: 'Replace\u2026', value: 'replace' },
        { label: 'Close', value: null },
      ],
    });
    if (choice === 'copy') Status.show(await Api.doc(tab, 'picture_copy', index, picture.k, picture.xref, picture.rect));
    if (choice === 'save') await save(tab, index, picture, got);
    if (choice === 'replace') await replace(index, picture);
  }

  const devMode = () => !Api.hasBridge() || App.dev;

  async function save(tab, index, picture, got) {
    let path = null;
    if (devMode()) {
      const info = Viewer.shown()?.info;
      const from = (info && (info.source || info.path)) || '';
      const ext = got.mime === 'image/jpeg' ? '.jpg' : '.png';
      path = await Dialogs.savePath({
        title: 'Save picture',
        text: 'Type the full path of the picture file.',
        value: from.replace(/(_edited)?\.pdf$/i, '') + ' - picture p' + (index + 1) + ext,
        extensions: ext === '.jpg' ? ['.jpg', '.jpeg', '.png'] : ['.png', '.jpg', '.jpeg'],
      });
      if (path === null || !path.trim()) return;
      path = path.trim();
    }
    const answer = await Api.doc(tab, 'picture_save', index, picture.k, picture.xref, path, picture.rect);
    if (!answer.cancelled) Status.show(answer);
  }

  async function pickPicture() {
    if (!devMode()) {
      const answer = await Api.call('pick_files', 'image', false);
      if (answer.error) Status.error(answer.error);
      return (answer.paths || [])[0] || null;
    }
    const path = await Dialogs.prompt({ title: 'Replace picture', label: 'Path of the new picture', okLabel: 'Replace' });
    return path && path.trim() ? path.trim() : null;
  }

  async function replace(index, picture) {
    const path = await pickPicture();
    if (path) await Tools.edit('picture_replace', [index, picture.k, path, picture.xref, picture.rect]);
  }

  return { decorate };
})();
