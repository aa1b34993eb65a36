// The terminal picker: choose a serial port, save it and connect. Ports are
// named by their paired device (the port's own name only when no device is
// known); the result is a sentence, with the shell's words or the terminal's
// software version small below it. While Connect is busy (disabled) the
// keyboard waits on Close; a failed connection gives it back to Connect.
import { useEffect, useRef, useState } from 'preact/hooks';
import { html } from '../html.js';
import { Dialog } from '../dialog.js';
import { client } from '../client.js';
import { errorText } from '../format.js';
import { useMounted } from '../events.js';
import { t } from '../lang.js';
import { RefreshIcon } from '../icons.js';

function portText(port) {
  const device = typeof port.device === 'string' ? port.device : '';
  if (device !== '') return device;
  return typeof port.label === 'string' && port.label !== '' ? port.label : String(port.name);
}

export function TerminalPicker({ info, onClose }) {
  const initial = info && info.settings && typeof info.settings.com_port === 'string'
    ? info.settings.com_port
    : '';
  const [ports, setPorts] = useState([]);
  const [selected, setSelected] = useState(initial);
  const [status, setStatus] = useState(undefined);
  const mounted = useMounted();
  const closeRef = useRef(null);
  const connectRef = useRef(null);

  const refresh = () =>
    client.listPorts().then(
      (list) => {
        if (mounted.current && Array.isArray(list)) {
          setPorts(list.filter((p) => p && typeof p.name === 'string'));
        }
      },
      () => {},
    );
  useEffect(() => {
    refresh();
  }, []);

  const connect = async () => {
    setStatus({ kind: 'busy', text: t.terminal.connecting, detail: '' });
    if (closeRef.current) closeRef.current.focus();
    try {
      await client.updateSettings({ com_port: selected });
      const version = await client.connectTerminal();
      if (mounted.current) {
        setStatus({ kind: 'ok', text: t.terminal.connected,
          detail: typeof version === 'string' && version !== '' ? t.terminal.version(version) : '' });
      }
    } catch (rejection) {
      if (!mounted.current) return;
      setStatus({ kind: 'error', text: t.terminal.connectFailed, detail: errorText(rejection) });
      // Connect is enabled again once this is drawn: the next key tries again.
      setTimeout(() => connectRef.current && !connectRef.current.disabled && connectRef.current.focus());
    }
  };

  const unlisted = selected !== '' && !ports.some((p) => p.name === selected);
  const bannerClass = status
    ? { busy: 'banner', ok: 'banner ok', error: 'banner error' }[status.kind]
    : '';

  return html`<${Dialog} labelledBy="picker-title" onClose=${onClose}>
    <h3 id="picker-title">${t.terminal.title}</h3>
    <p class="muted">${t.terminal.text}</p>
    <div class="inline">
      <select class="select grow" aria-label=${t.terminal.title} value=${selected}
        onChange=${(e) => setSelected(e.currentTarget.value)}>
        <option value="">${t.terminal.choose}</option>
        ${unlisted && html`<option value=${selected}>${selected}</option>`}
        ${ports.map((p) => html`<option value=${p.name}>${portText(p)}</option>`)}
      </select>
      <button type="button" class="icon-button" aria-label=${t.terminal.refresh}
        title=${t.terminal.refresh} onClick=${refresh}><${RefreshIcon} /></button>
    </div>
    ${info && info.sdk_supported === false &&
    html`<div class="banner warn">${t.terminal.noSdk}</div>`}
    ${status && html`<div class=${bannerClass} role="status">${status.text}
      ${status.detail && html`<span class="detail">${status.detail}</span>`}</div>`}
    <div class="actions">
      <button type="button" class="ghost" ref=${closeRef} onClick=${onClose}>${t.actions.close}</button>
      <button type="button" class="primary" ref=${connectRef} onClick=${connect}
        disabled=${selected === '' || (status && status.kind === 'busy')}>
        ${t.actions.connect}
      </button>
    </div>
  <//>`;
}
