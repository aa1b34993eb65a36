// What the operator sees on the page and what they press, read and done
// through the page itself (clicks over the debugging protocol hang while the
// window is hidden, so buttons are pressed with element.click()).
import { waitFor } from './harness.js';

export class PageView {
  constructor(app) {
    this.app = app;
  }

  get page() { return this.app.page; }

  // The current screen in a few words: which screen, the flow panel's heading,
  // its muted lines (joined by a space), the terminal's slip beside them (as
  // "label: value" lines), the open dialog's heading and its banner.
  snapshot() {
    return this.page.evaluate(() => {
      const text = (sel, root = document) => root.querySelector(sel)?.textContent.trim() ?? null;
      const panel = document.querySelector('section.reader');
      const dialogs = [...document.querySelectorAll('.overlay .dialog')];
      const top = dialogs[dialogs.length - 1];
      return {
        login: !!document.querySelector('section.login'),
        idle: !!document.querySelector('section.reader.idle'),
        heading: panel ? text('h1, h2', panel) : null,
        tone: panel ? panel.className : null,
        muted: panel ? [...panel.querySelectorAll('.muted')].map((p) => p.textContent.trim())
          .join(' ') || null : null,
        slip: panel ? [...panel.querySelectorAll('.slip > div')]
          .map((row) => `${text('dt', row)}: ${text('dd', row)}`) : [],
        hint: panel ? text('.hint', panel) : null,
        receipt: text('aside.summary'),
        corner: text('.corner-terminal'),
        dialog: top ? text('h3', top) : null,
        dialogs: dialogs.length,
        banner: top ? text('.banner[role=status]', top) : null,
        loginError: text('.login-error'),
      };
    });
  }

  // Waits until `check(snapshot)` holds; the message names the last snapshot.
  async until(check, what, { timeout = 90000 } = {}) {
    let last;
    return waitFor(async () => {
      last = await this.snapshot();
      return check(last) ? last : null;
    }, { timeout, what: () => `${what} (page: ${JSON.stringify(last)})` });
  }

  // Presses the button with this text, inside the top dialog when one is open
  // and `inDialog` is set, else anywhere on the page.
  async press(label, { inDialog = false } = {}) {
    const pressed = await this.page.evaluate((wanted, dialogOnly) => {
      const dialogs = [...document.querySelectorAll('.overlay .dialog')];
      const root = dialogOnly ? dialogs[dialogs.length - 1] : document;
      if (!root) return false;
      const button = [...root.querySelectorAll('button')]
        .find((b) => b.textContent.trim() === wanted && !b.disabled);
      if (!button) return false;
      button.click();
      return true;
    }, label, inDialog);
    if (!pressed) {
      const page = JSON.stringify(await this.snapshot());
      throw new Error(`no enabled "${label}" button (page: ${page})`);
    }
  }

  // The options of the picker's selector, as { value, text }.
  pickerOptions() {
    return this.page.evaluate(() => [...document.querySelectorAll('.overlay .dialog select option')]
      .map((o) => ({ value: o.value, text: o.textContent.trim() })));
  }

  async choose(value) {
    const done = await this.page.evaluate((v) => {
      const select = document.querySelector('.overlay .dialog select');
      if (!select || ![...select.options].some((o) => o.value === v)) return false;
      select.value = v;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      return true;
    }, value);
    if (!done) throw new Error(`the picker has no option ${value}`);
  }
}
