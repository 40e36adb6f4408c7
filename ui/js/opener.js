// Opening files: open_file, the password prompt for locked PDFs, and several at once.
'use strict';

const Opener = (() => {
  // Opens one path (or, with none, the app's own picker). Answers true when a tab opened.
  async function open(path) {
    if (!path) {
      Status.busy('');
      return settle(await Api.doc(null, 'open_file'));
    }
    const name = fileName(path);
    // Other kinds of file are converted first, which can take long: that can be stopped.
    const slow = !/\.pdf$/i.test(path);
    const stop = () => Api.call('open_stop', path);
    Status.busy('Opening ' + name + '\u2026', slow ? stop : null);
    if (slow) Tabs.opening(path, name, stop);
    let answer;
    try {
      answer = await Api.doc(null, 'open_file', path);
    } finally {
      if (slow) Tabs.opened(path);
    }
    return settle(answer);
  }

  async function settle(answer) {
    if (answer.cancelled) {
      Status.set(answer.status || '');
      return false;
    }
    if (answer.needs_password) return unlock(answer.name);
    if (!Status.show(answer)) return false;
    if (!Array.isArray(answer.pages)) {
      Status.error('Something went wrong. Details were saved to the log file.');
      return false;
    }
    Tabs.present(answer);
    Kept.offer(answer);
    ScanBar.opened(answer);
    DigitalSign.afterOpen(answer);
    const note = answer.converted && answer.converted.note;
    if (!answer.status) Status.set(`Opened ${answer.name}.` + (note ? ' ' + note : ''));
    return true;
  }

  async function unlock(name) {
    let opened = null;
    const password = await Dialogs.prompt({
      title: 'This PDF is locked',
      text: `${name} needs its password to open.`,
      label: 'Password',
      type: 'password',
      name: 'password',
      okLabel: 'Unlock',
      check: async (typed) => {
        const answer = await Api.doc(null, 'unlock', typed);
        if (answer.needs_password && answer.wrong) return "That password isn't right. Try again.";
        if (answer.error && !answer.needs_password) return answer.error;
        opened = answer;
        return '';
      },
    });
    if (password === null || !opened) {
      Status.set('');
      return false;
    }
    return settle(opened);
  }

  // Files dropped on the window or handed over by the system, one after another.
  async function openMany(paths) {
    if (!Array.isArray(paths)) return;
    for (const path of paths) if (typeof path === 'string' && path) await open(path);
  }

  function fileName(path) {
    const parts = String(path).split(/[\\/]/);
    return parts[parts.length - 1] || path;
  }

  return { open, openMany, fileName };
})();

// Callbacks the application runs in the page.
window.onFilesDropped = (paths) => Opener.openMany(paths);
window.onFilesOpened = (paths) => Opener.openMany(paths);
