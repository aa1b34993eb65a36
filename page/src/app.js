// The root view: splash, sign-in or point of sale, and the intake of charge
// links handed over by the shell.
import { render } from 'preact';
import { useCallback, useEffect, useState } from 'preact/hooks';
import { html } from './html.js';
import { client } from './client.js';
import { useShellEvent } from './events.js';
import { TitleBar } from './titlebar.js';
import { LoginScreen } from './screens/login.js';
import { PosScreen } from './screens/pos.js';

function nonEmpty(value) {
  return typeof value === 'string' && value !== '';
}

function App() {
  const [info, setInfo] = useState(undefined);
  const [link, setLink] = useState(undefined);

  const reload = useCallback(
    () => client.info().then((answer) => setInfo(answer), () => {}),
    [],
  );

  const intake = useCallback(async () => {
    try {
      const taken = await client.takeChargeLink();
      if (taken === null || typeof taken !== 'object') return;
      const current = await client.info();
      const settings = (current && current.settings) || {};
      const patch = {};
      if (nonEmpty(taken.org_id) && taken.org_id !== settings.org_id) patch.org_id = taken.org_id;
      if (nonEmpty(taken.mode) && taken.mode !== settings.mode) patch.mode = taken.mode;
      if (Object.keys(patch).length > 0) await client.updateSettings(patch);
      setInfo(await client.info());
      setLink((previous) => ({
        action: taken.action,
        id: taken.id,
        n: previous ? previous.n + 1 : 1,
      }));
    } catch {
      // The link is gone from the shell; without its settings it does not open.
    }
  }, []);

  useEffect(() => {
    reload();
    intake();
  }, []);
  useShellEvent('charge-link', () => intake());

  const done = useCallback(() => setLink(undefined), []);

  let body;
  if (info === undefined || info === null) body = html`<div class="splash"></div>`;
  else if (info.user === undefined || info.user === null) {
    body = html`<${LoginScreen} onSignedIn=${reload} />`;
  } else {
    body = html`<${PosScreen}
      key=${link ? link.n : 0}
      info=${info}
      link=${link}
      reload=${reload}
      done=${done}
    />`;
  }

  return html`<div class="app">
    <${TitleBar} />
    <main class="app-body">${body}</main>
  </div>`;
}

render(html`<${App} />`, document.getElementById('root'));
