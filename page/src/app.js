// The root view: splash, sign-in or point of sale, and the intake of charge
// links handed over by the shell.
import { render } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { html } from './html.js';
import { chargeKey, client } from './client.js';
import { useMounted, useShellEvent } from './events.js';
import { chargeName } from './format.js';
import { installFocusKeeper } from './focus.js';
import { t } from './lang.js';
import { TitleBar } from './titlebar.js';
import { LoginScreen } from './screens/login.js';
import { PosScreen } from './screens/pos.js';

function nonEmpty(value) {
  return typeof value === 'string' && value !== '';
}

// The same operation: the same action on the same charge, by its one name
// (the shell's busy charge_id is in that form; a link's id may carry other
// escapes).
function sameLink(a, b) {
  return Boolean(a && b) && a.action === b.action && chargeKey(a.id) === chargeKey(b.id);
}

// The operation the shell's terminal is working on, as a link; null when idle.
async function busyLink() {
  try {
    const status = await client.moneyStatus();
    const busy = status && status.busy;
    if (!busy || typeof busy.charge_id !== 'string') return null;
    return { action: busy.action === 'refund' ? 'refund' : 'charge', id: busy.charge_id };
  } catch {
    return null;
  }
}

// The charge that waits for the flow on screen, named the way the operator
// knows it: its description or customer and its amount (its id only until
// the charge is read, or when it cannot be). Drawn over the layout, it never
// pushes the total or the outcome out of view.
function WaitingNotice({ target }) {
  const [name, setName] = useState(target.id);
  const mounted = useMounted();
  useEffect(() => {
    setName(target.id);
    client.charge(target.id).then(
      (charge) => {
        if (mounted.current && charge && typeof charge === 'object') setName(chargeName(charge, target.id, t.locale));
      },
      () => {},
    );
  }, [target.id]);
  return html`<div class="banner warn link-waiting" role="status">${t.charge.waitingLink(name)}</div>`;
}

function App() {
  const [info, setInfo] = useState(undefined);
  const [link, setLink] = useState(undefined);
  // A link that arrived while the terminal worked on another charge: it opens
  // when the flow on screen ends. Never a second payment behind the first.
  const [waiting, setWaiting] = useState(undefined);
  const current = useRef(undefined);
  const next = useRef(undefined);
  current.current = link;
  next.current = waiting;

  const reload = useCallback(
    () => client.info().then((answer) => setInfo(answer), () => {}),
    [],
  );

  const open = useCallback((target) => {
    setLink((previous) => ({ action: target.action, id: target.id, n: previous ? previous.n + 1 : 1 }));
  }, []);

  // Takes the link the shell holds, if any. The settings and the terminal's
  // work are read in the same round of calls, not after it: a page woken from
  // a discard by a link waits for nothing else before it fetches the charge.
  // With no link to take, it resolves to what it read ({ current, busy }).
  const intake = useCallback(async () => {
    const [taken, current, busy] = await Promise.all([
      client.takeChargeLink().catch(() => null),
      client.info().catch(() => undefined),
      busyLink(),
    ]);
    if (taken === null || typeof taken !== 'object') return { current, busy };
    if (current !== undefined) setInfo(current);
    try {
      // The shell holds the link's organisation and mode for its charge (and
      // stores them once that charge was fetched with them); the settings it
      // answers from now on show them.
      const settings = (current && current.settings) || {};
      if ((nonEmpty(taken.org_id) && taken.org_id !== settings.org_id)
        || (nonEmpty(taken.mode) && taken.mode !== settings.mode)) {
        setInfo(await client.info());
      }
      arrive({ action: taken.action, id: taken.id }, busy);
    } catch {
      // The settings could not be read again; without them the link does not open.
    }
    return undefined;
  }, []);

  // A new link: while the terminal works, the screen keeps showing what it
  // works on; the same charge keeps its flow, another one waits for it.
  const arrive = (target, busy) => {
    if (busy) {
      if (!sameLink(current.current, busy)) open(busy);
      if (!sameLink(busy, target)) setWaiting(target);
      return;
    }
    open(target);
  };

  // At once, not after a first frame: a page loading in a window that is
  // still hidden (woken from a discard by a link) draws no frame yet. A page
  // loaded while the terminal works (a reload) and given no link shows that
  // work.
  useLayoutEffect(() => {
    intake().then((untaken) => {
      if (!untaken) return;
      if (untaken.current !== undefined) setInfo(untaken.current);
      if (untaken.busy && !current.current) open(untaken.busy);
    });
  }, []);
  useShellEvent('charge-link', () => intake());

  // What the tray asked of the signed-in screen ('today', 'terminal',
  // 'logout'). Kept here, not in the screen: the screen is made anew when a
  // flow ends, and a page hidden meanwhile may not have listened again yet
  // when the tray brings it forward. The screen takes it when it can.
  const [trayAsk, setTrayAsk] = useState(null);
  const signedIn = useRef(false);
  signedIn.current = Boolean(info && info.user);
  const ask = (what) => () => {
    if (signedIn.current) setTrayAsk(what);
  };
  useShellEvent('tray-today', ask('today'));
  useShellEvent('tray-terminal', ask('terminal'));
  useShellEvent('tray-logout', ask('logout'));
  const trayTaken = useCallback(() => setTrayAsk(null), []);

  // The flow on screen is over: open the link that waited for it, or go back
  // to idle (hiding the window first when asked to).
  const done = useCallback((options) => {
    const target = next.current;
    if (target) {
      setWaiting(undefined);
      open(target);
      return;
    }
    if (options && options.hide) {
      const clear = () => setLink(undefined);
      client.hideWindow().then(clear, clear);
      return;
    }
    setLink(undefined);
  }, []);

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
      trayAsk=${trayAsk}
      trayTaken=${trayTaken}
    />`;
  }

  return html`<div class="app">
    <${TitleBar} />
    <main class="app-body">
      ${waiting && link && html`<${WaitingNotice} target=${waiting} />`}
      ${body}
    </main>
  </div>`;
}

installFocusKeeper();
render(html`<${App} />`, document.getElementById('root'));
