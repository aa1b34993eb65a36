// The keyboard's place is never lost. Two rules for the whole page, installed
// once by the root view:
//
// - A focused control that goes away or becomes disabled (Sign in, Connect,
//   a confirmed dialog's button, Sign out) leaves the focus on nothing; the
//   action that can work next takes it: the top dialog's first control while
//   a dialog is open, else the notice's action while the money is stopped,
//   else the screen's main action (data-main), else the status panel.
//   Screens that know better move it themselves first; this is the floor.
// - The focused control shows its ring whenever the keyboard was the last
//   thing used (<html data-input="keyboard">), also where the page moved the
//   focus itself after a key press (a dialog opened by Enter). The ring
//   follows document.activeElement (data-has-focus), not the engine's :focus:
//   a window brought back from the tray can take keys while the engine still
//   counts the page as unfocused, and then neither :focus nor
//   :focus-visible matches (nor do focus events always come). So the mark
//   moves with every focus() the page makes, every key, and every change
//   of the page's content. A press of the pointer ends keyboard mode.
// - Tab and Shift+Tab cycle through the page's own controls: from the last
//   one Tab goes to the first (and back), never to a stop on nothing past the
//   page's end. A dialog cycles through its own controls (dialog.js) before
//   this sees the key.
//
// Everything runs on the page's one thread; the checks after a change wait
// for the frame in which the change is drawn.

const TABBABLE = [
  'button:not([disabled])',
  'select:not([disabled])',
  'input:not([disabled])',
  'textarea:not([disabled])',
  'a[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

function visible(element) {
  return element.getClientRects().length > 0;
}

function tabbables(root = document) {
  return [...root.querySelectorAll(TABBABLE)].filter(visible);
}

// Where the keyboard goes when it has nowhere.
export function usefulTarget() {
  const dialogs = document.querySelectorAll('.overlay [role=dialog]');
  if (dialogs.length > 0) {
    const top = dialogs[dialogs.length - 1];
    return tabbables(top)[0] ?? top;
  }
  return document.querySelector('[data-notice-main]:not([disabled])')
    ?? document.querySelector('[data-main]:not([disabled])')
    ?? document.querySelector('section.reader[tabindex]')
    ?? tabbables()[0]
    ?? null;
}

function lost() {
  const active = document.activeElement;
  return !active || active === document.body || active === document.documentElement
    || !active.isConnected || active.disabled === true;
}

function rescue() {
  if (!lost()) return;
  const target = usefulTarget();
  if (target) target.focus({ preventScroll: true });
}

let checking = false;
function checkSoon() {
  if (checking) return;
  checking = true;
  requestAnimationFrame(() => {
    checking = false;
    rescue();
    markFocus();
  });
}

function onTab(e) {
  if (e.key !== 'Tab' || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
  if (document.querySelector('.overlay [role=dialog]')) return;
  const list = tabbables();
  if (list.length === 0) return;
  const at = list.indexOf(document.activeElement);
  const wraps = e.shiftKey ? at <= 0 : at === -1 || at === list.length - 1;
  if (!wraps) return;
  // From outside the list (a panel, nothing), Tab starts at the first
  // control and Shift+Tab at the last, as the browser would within the page.
  if (at === -1 && document.activeElement !== document.body) {
    const position = (el) => document.activeElement.compareDocumentPosition(el);
    const next = e.shiftKey
      ? [...list].reverse().find((el) => position(el) & Node.DOCUMENT_POSITION_PRECEDING)
      : list.find((el) => position(el) & Node.DOCUMENT_POSITION_FOLLOWING);
    if (next) {
      e.preventDefault();
      next.focus();
      return;
    }
  }
  e.preventDefault();
  (e.shiftKey ? list[list.length - 1] : list[0]).focus();
}

const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

// The element marked as holding the focus, kept equal to activeElement.
let marked = null;
function markFocus() {
  const active = document.activeElement;
  const target = active && active !== document.body && active !== document.documentElement
    ? active : null;
  if (target === marked) return;
  if (marked) delete marked.dataset.hasFocus;
  marked = target;
  if (marked) marked.dataset.hasFocus = '';
}

function onKeyInput(e) {
  if (!MODIFIERS.has(e.key)) document.documentElement.dataset.input = 'keyboard';
  // What the key moved the focus to (a Tab, a dialog it opened) once handled.
  requestAnimationFrame(markFocus);
}

function onPointerInput() {
  document.documentElement.dataset.input = 'pointer';
}

export function installFocusKeeper() {
  window.addEventListener('keydown', onKeyInput, true);
  window.addEventListener('pointerdown', onPointerInput, true);
  document.addEventListener('focusin', markFocus);
  // Every focus the page's own code gives (a screen's main action, a
  // dialog's first control) is marked as it happens.
  const focus = HTMLElement.prototype.focus;
  HTMLElement.prototype.focus = function focusAndMark(options) {
    focus.call(this, options);
    markFocus();
  };
  document.addEventListener('focusout', () => requestAnimationFrame(markFocus));
  document.addEventListener('focusout', checkSoon);
  const observer = new MutationObserver(checkSoon);
  observer.observe(document.body, { subtree: true, childList: true, attributes: true,
    attributeFilter: ['disabled'] });
  window.addEventListener('keydown', onTab);
}
