// The idle panel: waiting for a charge, with the terminal in the corner.
import { useEffect, useState } from 'preact/hooks';
import { html } from '../html.js';
import { client } from '../client.js';
import { useMounted } from '../events.js';
import { t } from '../lang.js';
import { ReaderIcon } from '../icons.js';

function configuredPort(info) {
  const port = info && info.settings ? info.settings.com_port : '';
  return typeof port === 'string' ? port : '';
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
    </section>
    <div class="corner-terminal">
      <span class=${connected ? 'dot on' : 'dot'}></span><span>${label}</span>
    </div>
  </div>`;
}
