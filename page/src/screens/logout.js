// The sign-out confirmation.
import { html } from '../html.js';
import { Dialog } from '../dialog.js';
import { t } from '../lang.js';

export function LogoutDialog({ onCancel, onConfirm }) {
  return html`<${Dialog} labelledBy="logout-title" onClose=${onCancel}>
    <h3 id="logout-title">${t.logout.title}</h3>
    <p class="muted">${t.logout.text}</p>
    <div class="actions">
      <button type="button" class="ghost" onClick=${onCancel}>${t.actions.cancel}</button>
      <button type="button" class="primary" onClick=${onConfirm}>${t.logout.confirm}</button>
    </div>
  <//>`;
}
