// The point-of-sale screen: corners, idle panel, the day's entries or a
// flow, and the dialogs. The money path's status is read here once and
// handed to what shows it.
import { useEffect, useState } from 'preact/hooks';
import { html } from '../html.js';
import { appVersion, client } from '../client.js';
import { useMounted } from '../events.js';
import { t } from '../lang.js';
import { LOGO_ALT, PRODUCT } from '../texts.js';
import { IdlePanel } from './idle.js';
import { TerminalPicker } from './picker.js';
import { LogoutDialog } from './logout.js';
import { TodayScreen } from './today.js';
import { JournalProblem, journalProblem, useMoneyStatus } from './money.js';
import { ChargeFlow } from '../flows/charge.js';
import { RefundFlow } from '../flows/refund.js';
import { PanelNotice } from '../flows/panel.js';

export function PosScreen({ info, link, reload, done, trayAsk, trayTaken }) {
  const [pickerOpen, setPickerOpen] = useState(false);
  const [logoutOpen, setLogoutOpen] = useState(false);
  const [todayOpen, setTodayOpen] = useState(false);
  const [version, setVersion] = useState('');
  const [status, setStatus] = useMoneyStatus();
  const mounted = useMounted();

  useEffect(() => {
    appVersion().then(
      (v) => mounted.current && setVersion(typeof v === 'string' ? v : ''),
      () => {},
    );
  }, []);
  // The tray's asks (held by the root view): the day's entries open once no
  // flow is on screen; the picker and sign-out at once.
  useEffect(() => {
    if (!trayAsk) return;
    if (trayAsk === 'today') {
      if (link) return;
      setTodayOpen(true);
    } else if (trayAsk === 'terminal') {
      setPickerOpen(true);
    } else if (trayAsk === 'logout') {
      setLogoutOpen(true);
    }
    if (trayTaken) trayTaken();
  }, [trayAsk, link]);

  // The idle screen with no dialog open is at rest; a flow, the day's
  // entries or a dialog is not, and neither is a screen that is going away.
  const resting = !link && !pickerOpen && !logoutOpen && !todayOpen;
  useEffect(() => {
    client.setResting(resting).catch(() => {});
  }, [resting]);
  useEffect(() => () => {
    client.setResting(false).catch(() => {});
  }, []);

  const openPicker = () => setPickerOpen(true);
  const closePicker = () => {
    setPickerOpen(false);
    reload();
  };
  const signOut = async () => {
    setLogoutOpen(false);
    try {
      await client.logout();
      reload();
    } catch {
      // Still signed in: the screen stays as it is.
    }
  };

  const problem = journalProblem(status);
  let body;
  if (link) {
    const Flow = link.action === 'refund' ? RefundFlow : ChargeFlow;
    const notice = problem
      ? html`<${JournalProblem} problem=${problem} onStatus=${setStatus} />` : null;
    body = html`<${PanelNotice.Provider} value=${notice}>
      <${Flow} id=${link.id} info=${info} openPicker=${openPicker} done=${done} reload=${reload} />
    <//>`;
  } else if (todayOpen) {
    body = html`<${TodayScreen} onBack=${() => setTodayOpen(false)} onStatus=${setStatus} />`;
  } else {
    body = html`<${IdlePanel} info=${info} status=${status} onStatus=${setStatus}
      openToday=${() => setTodayOpen(true)} openPicker=${openPicker}
      openLogout=${() => setLogoutOpen(true)} />`;
  }

  return html`<div class=${link ? 'pos flow' : 'pos'}>
    <img class="corner-logo" src="logo.png" alt=${LOGO_ALT} />
    ${body}
    <p class="corner-version">${version ? `${PRODUCT} - ${version}` : PRODUCT}</p>
    ${logoutOpen &&
    html`<${LogoutDialog} onCancel=${() => setLogoutOpen(false)} onConfirm=${signOut} />`}
    ${pickerOpen && html`<${TerminalPicker} info=${info} onClose=${closePicker} />`}
  </div>`;
}
