// The page's way to the shell: commands, events, the window drag and the
// version. Runs first in the page's bundle, after the shell has put
// qwebchannel.js into the page.
(function () {
  'use strict';

  const shell = new Promise((resolve, reject) => {
    if (typeof QWebChannel !== 'function' || !window.qt || !window.qt.webChannelTransport) {
      reject('the shell bridge is not available');
      return;
    }
    new QWebChannel(window.qt.webChannelTransport, (channel) => resolve(channel.objects.shell));
  });

  const listeners = new Map();  // event name -> Set of handlers

  shell.then((object) => {
    object.event.connect((name, payloadJson) => {
      const handlers = listeners.get(name);
      if (!handlers) return;
      let payload = null;
      try { payload = JSON.parse(payloadJson); } catch (_) { return; }
      for (const handler of [...handlers]) {
        try { handler(payload); } catch (error) { console.error(error); }
      }
    });
  }, () => {});

  function invoke(name, args = {}) {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return shell.then((object) => new Promise((resolve, reject) => {
      object.call(String(name), text, (answer) => {
        let envelope;
        try {
          envelope = JSON.parse(answer);
        } catch (_) {
          envelope = null;
        }
        if (envelope && Object.prototype.hasOwnProperty.call(envelope, 'ok')) {
          resolve(envelope.ok);
        } else if (envelope && typeof envelope.error === 'string') {
          reject(envelope.error);
        } else {
          reject('invalid answer from the shell');
        }
      });
    }));
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a function');
    return shell.then((object) => {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const handlers = listeners.get(name);
      const entry = (payload) => handler(payload);
      handlers.add(entry);
      // The first listener of this event in this document: the shell hands
      // over what it held for it while the page was away (discarded, or
      // loading again).
      if (handlers.size === 1) object.listening(name);
      return () => {
        const set = listeners.get(name);
        if (set) set.delete(entry);
      };
    });
  }

  function startDragging() {
    shell.then((object) => object.startDrag(), () => {});
  }

  function getVersion() {
    return shell.then((object) => new Promise((resolve) => object.appVersion(resolve)));
  }

  Object.defineProperty(window, '__tarvo', {
    value: Object.freeze({ invoke, listen, startDragging, getVersion }),
    writable: false,
    configurable: false,
  });
})();
