// The "Paste a web link" box: a PDF link opens in a tab, a webpage can be made into a PDF,
// and an address on this computer or its network is opened only after the person agrees.
'use strict';

const WebLink = (() => {
  const el = (id) => document.getElementById(id);
  let page = null;  // the webpage the last link led to: {url, title}

  function askPrivate(host) {
    return Dialogs.ask({
      title: 'Open an address on this network?',
      text: `${host} is on this computer or its own network, such as a router or a printer. ` +
        'Open it only if you know it and trust it.',
      buttons: [
        { label: 'Not now', value: false },
        { label: 'Open it', value: true, kind: 'primary' },
      ],
    }).then((choice) => choice === true);
  }

  // fetch_link, asking first when the link leads to a private address. Null when declined.
  async function fetchLink(text) {
    let answer = await Api.call('fetch_link', text, false);
    if (answer.ask_private) {
      Status.set('');
      if (!(await askPrivate(answer.host))) return null;
      Status.busy('Opening the link\u2026');
      answer = await Api.call('fetch_link', text, true);
    }
    return answer;
  }

  function showPage(found) {
    page = { url: found.url, title: found.title || '' };
    el('weblink-page-text').textContent = `That link is a webpage: ${page.title || page.url}.`;
    el('weblink-page').hidden = false;
    el('weblink-make').focus();
  }

  function hidePage() {
    page = null;
    el('weblink-page').hidden = true;
  }

  async function openLink(event) {
    event.preventDefault();
    hidePage();
    const text = el('weblink-input').value;
    Status.busy('Opening the link\u2026');
    const answer = await fetchLink(text);
    if (!answer) return Status.set('');
    if (answer.webpage) {
      Status.set('');
      return showPage(answer);
    }
    if (!Status.show(answer)) return;
    if (await Opener.open(answer.path)) {
      Status.set(answer.status);
      el('weblink-input').value = '';
    }
  }

  async function makePdf() {
    if (!page) return;
    const { url, title } = page;
    Status.busy('Making a PDF of the page\u2026');
    let answer = await Api.call('webpage_to_pdf', url, title);
    if (answer.ask_private) {
      // Agreeing goes through fetch_link, which meets the page's redirects again.
      Status.set('');
      if (!(await askPrivate(answer.host))) return;
      Status.busy('Making a PDF of the page\u2026');
      const agreed = await Api.call('fetch_link', url, true);
      if (!Status.show(agreed)) return;
      answer = await Api.call('webpage_to_pdf', url, title);
      if (answer.ask_private) return Status.error(`That page leads to ${answer.host}, an address on this computer's network.`);
    }
    if (!Status.show(answer)) return;
    hidePage();
    if (await Opener.open(answer.path)) {
      Status.set(answer.status);
      el('weblink-input').value = '';
    }
  }

  function init() {
    el('weblink').addEventListener('submit', openLink);
    el('weblink-make').addEventListener('click', makePdf);
  }

  return { init };
})();
