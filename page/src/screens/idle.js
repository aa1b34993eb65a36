// The idle panel: waiting for a charge, with the terminal in the corner.
import { useEffect, useState } from 'preact/hooks';
import { html } from '../html.js';
import { client } from '../client.js';
import { useMounted, useShellEvent } from '../events.js';
import { t } from '../lang.js';
import { ReaderIcon } from '../icons.js';

function configuredPort(info) {
  const port = info && info.settings ? info.settings.com_port : '';
  return typeof port === 'string' ? port : '';
}

function count(status, key) {
  const n = status ? status[key] : 0;
  return Number.isInteger(n) && n > 0 ? n : 0;
}

// What the shell's sale journal still holds: sales awaiting recording in
// billing (with the operator's retry) and charges the terminal did not confirm.
function MoneyNotice() {
  const [status, setStatus] = useState(undefined);
  const [retrying, setRetrying] = useState(false);
  const mounted = useMounted();
  useEffect(() => {
    client.moneyStatus().then((s) => mounted.current && setStatus(s), () => {});
  }, []);
  useShellEvent('money-status', (s) => setStatus(s));

  const awaiting = count(status, 'awaiting_recording');
  const doubtful = count(status, 'in_doubt');
  if (awaiting === 0 && doubtful === 0) return null;
  const retry = async () => {
    setRetrying(true);
    try {
      const s = await client.retryRecording();
      if (mounted.current) setStatus(s);
    } catch {
      // The counts stay; the shell keeps retrying by itself.
    }
    if (mounted.current) setRetrying(false);
  };
  return html`<div class="money-open">
    ${awaiting > 0 && html`<div class="banner warn">${t.idle.awaiting(awaiting)}</div>`}
    ${doubtful > 0 && html`<div class="banner error">${t.idle.inDoubt(doubtful)}</div>`}
    <button type="button" class="ghost" disabled=${retrying} onClick=${retry}>
      ${retrying ? t.idle.retrying : t.idle.retry}</button>
  </div>`;
}

export function IdlePanel({ info }) {
  const port = configuredPort(info);
  const [device, setDevice] = useState(undefined);
  const mounted = useMounted();

  useEffect(() => {
    setDevice(undefined);
    if (port === '') return;
    client.listPorts().then(
      (ports) => {
        if (!mounted.current || !Array.isArray(ports)) return;
        const match = ports.find((p) => p && p.name === port);
        const named = match && typeof match.device === 'string' && match.device !== '';
        setDevice(named ? match.device : undefined);
      },
      () => {},
    );
  }, [port]);

  const label = device ?? (port !== '' ? port : t.idle.noTerminal);
  const connected = info && info.connected === true;

  return html`<div class="screen">
    <section class="reader idle">
      <div class="reader-icon"><${ReaderIcon} /></div>
      <h2>${t.idle.title}</h2>
      ${info && info.sdk_supported === false &&
      html`<div class="banner warn">${t.idle.sdkMissing}</div>`}
      <${MoneyNotice} />
    </section>
    <div class="corner-terminal">
      <span class=${connected ? 'dot on' : 'dot'}></span><span>${label}</span>
    </div>
  </div>`;
}
