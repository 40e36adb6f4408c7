// The usual keys of a desktop PDF application.
'use strict';

const Keys = (() => {
  const LINE = 60;   // CSS pixels an arrow key scrolls

  const inField = (target) =>
    target instanceof HTMLElement && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));

  // Ctrl on Windows and Linux, Command on macOS.
  const command = (event) => (App.mac ? event.metaKey : event.ctrlKey);

  // WebKitGTK names Shift+Tab (the ISO_Left_Tab of GTK) "Unidentified"; its key code still says Tab.
  const keyOf = (event) => (event.key === 'Unidentified' && event.code === 'Tab' ? 'Tab' : event.key);

  function withCommand(event) {
    const key = keyOf(event).toLowerCase();
    const shift = event.shiftKey;
    const actions = {
      o: () => Home.openFile(),
      s: () => (shift ? Tools.saveAs() : Tools.save()),
      z: () => (shift ? Tools.redo() : Tools.undo()),
      y: () => Tools.redo(),
      w: () => Tabs.closeKey(),
      f: () => Search.open(),
      d: () => Bookmarks.toggle(),
      '=': () => Viewer.zoomBy(1.25),
      '+': () => Viewer.zoomBy(1.25),
      '-': () => Viewer.zoomBy(0.8),
      0: () => Viewer.actualOrFit(),
      1: () => Viewer.actualSize(),
      p: () => Share.print(),
      g: () => Viewer.askPage(),
      tab: () => Tabs.step(shift ? -1 : 1),
      pagedown: () => Tabs.step(1),
      pageup: () => Tabs.step(-1),
    };
    const action = actions[key];
    if (!action) return false;
    // Undo in a text field belongs to the field.
    if ((key === 'z' || key === 'y') && inField(event.target)) return false;
    action();
    return true;
  }

  function onViewer(event) {
    if (!Viewer.shown() || inField(event.target) || event.altKey || event.ctrlKey || event.metaKey) return false;
    // The Delete key of a Mac keyboard says Backspace.
    const deleting = event.key === 'Delete' || (App.mac && event.key === 'Backspace');
    if (deleting) return Items.deleteChosen();
    const page = Viewer.page();
    const actions = {
      ArrowLeft: () => Viewer.turnTo(page - 1),
      ArrowRight: () => Viewer.turnTo(page + 1),
      PageUp: () => Viewer.turnTo(page - 1),
      PageDown: () => Viewer.turnTo(page + 1),
      ArrowUp: () => Viewer.scrollBy(-LINE),
      ArrowDown: () => Viewer.scrollBy(LINE),
      Home: () => Viewer.turnTo(0),
      End: () => Viewer.turnTo(Number.MAX_SAFE_INTEGER),
      '+': () => Viewer.zoomBy(1.25),
      '=': () => Viewer.zoomBy(1.25),
      '-': () => Viewer.zoomBy(0.8),
    };
    const action = actions[event.key];
    if (!action) return false;
    action();
    return true;
  }

  // Keys that work wherever the focus is, the search box included.
  function anywhere(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return false;
    if (event.key === 'F1' || (event.key === '?' && !inField(event.target))) {
      KeyList.show();
    } else if (event.key === 'F11') {
      Focus.toggle();
    } else if (event.key === 'F3') {
      Search.step(event.shiftKey ? -1 : 1);
    } else if (event.key === 'Escape' && Search.isOpen()) {
      Search.close();
    } else if (event.key === 'Escape' && Focus.isOn()) {
      Focus.leave();
    } else if (event.key === 'Escape' && (Markup.escape() || Items.escape())) {
      // a tool put down or an item let go
    } else {
      return false;
    }
    return true;
  }

  function onKey(event) {
    if (Dialogs.isOpen()) return;
    const handled = anywhere(event) || (command(event) && !event.altKey ? withCommand(event) : onViewer(event));
    if (handled) event.preventDefault();
  }

  function init() {
    document.addEventListener('keydown', onKey);
  }

  return { init };
})();
