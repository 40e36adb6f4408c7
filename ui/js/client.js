// The one way the page reaches the application: a call by name with JSON arguments,
// answered with one record. In the app window the bridge object does it; in developer
// mode the same calls go over HTTP to the page's own address.
//
// The window is expected to offer, before the page's scripts run:
//   window.orlenzo.call(name, argsArray) -> Promise of the call's record (a plain object)
'use strict';

const Api = (() => {
  const TRANSPORT = {
    offline: "Can't reach the app - is it still running?",
    refused: 'The app turned this request down - reload the page and try again.',
    unknown: 'Unknown action.',
    broken: 'Something went wrong. Details were saved to the log file.',
  };

  // Every answer the page sees is a plain record; an `error` is always one sentence.
  function normal(record) {
    if (!record || typeof record !== 'object' || Array.isArray(record)) {
      return { error: TRANSPORT.broken };
    }
    if ('error' in record && record.error !== null && typeof record.error !== 'string') {
      return { ...record, error: TRANSPORT.broken };
    }
    return record;
  }

  async function overBridge(name, args) {
    try {
      return normal(await window.orlenzo.call(name, args));
    } catch (failure) {
      console.error('bridge call failed', name, failure);
      return { error: TRANSPORT.broken };
    }
  }

  async function overHttp(name, args) {
    let response;
    try {
      response = await fetch('api/' + encodeURIComponent(name), {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
    } catch (failure) {
      return { error: TRANSPORT.offline };
    }
    if (response.status === 404) return { error: TRANSPORT.unknown };
    if (response.status === 403) return { error: TRANSPORT.refused };
    try {
      return normal(await response.json());
    } catch (failure) {
      return { error: TRANSPORT.broken };
    }
  }

  // A call by name: call('tabs'), call('tab_switch', 't2').
  function call(name, ...args) {
    return window.orlenzo ? overBridge(name, args) : overHttp(name, args);
  }

  // A document call for a tab (null: the tab on screen).
  function doc(tab, name, ...args) {
    return call('tab_call', tab, name, args);
  }

  const hasBridge = () => Boolean(window.orlenzo);

  return { call, doc, hasBridge };
})();
