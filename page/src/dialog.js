// The modal dialog the sign-out confirmation and the terminal picker are drawn
// in: an overlay veiling the window, holding the dialog box.
//
// While a dialog is open it owns the keyboard. It takes the focus when it
// opens (its first control), Escape runs its close action (the same as its
// close or cancel button), and Tab / Shift+Tab cycle through its own controls
// only, so nothing under the veil can be reached. When two are open, the one
// drawn on top (later in the page) owns the keyboard; closing it hands the
// focus to the one beneath, closing the last one gives the focus back to
// where it was before the first opened, or to the screen's main action when
// that place is gone or was the page itself.
//
// The keys are taken at the window in the capture phase, before any other
// handler: an Escape that closes a dialog goes no further, so it does not
// also leave full screen (the title bar's Escape acts only when no dialog is
// open). Everything runs on the page's one thread.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { html } from './html.js';

const FOCUSABLE = [
  'button:not([disabled])',
  'select:not([disabled])',
  'input:not([disabled])',
  'textarea:not([disabled])',
  'a[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

// The open dialogs, in the order they opened.
const open = [];

// The dialog drawn on top: the open one that comes last in the page.
function topmost() {
  let top = null;
  for (const entry of open) {
    const after = top && top.box.compareDocumentPosition(entry.box) & Node.DOCUMENT_POSITION_FOLLOWING;
    if (!top || after) top = entry;
  }
  return top;
}

function controls(box) {
  return [...box.querySelectorAll(FOCUSABLE)].filter((e) => e.getClientRects().length > 0);
}

function focusInto(box, last = false) {
  const list = controls(box);
  const target = list.length === 0 ? box : list[last ? list.length - 1 : 0];
  target.focus();
}

export function Dialog({ labelledBy, onClose, children }) {
  const boxRef = useRef(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useLayoutEffect(() => {
    const box = boxRef.current;
    // Where the focus goes back to once no dialog is left.
    const entry = { box, before: document.activeElement };
    open.push(entry);
    if (topmost() === entry) focusInto(box);

    const onKey = (e) => {
      // Handled already: by the dialog above this one, which may be gone by
      // now (the page re-renders between two listeners of one key press).
      if (e.defaultPrevented || topmost() !== entry) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closeRef.current();
      } else if (e.key === 'Tab') {
        const list = controls(box);
        const at = list.indexOf(document.activeElement);
        const wraps = e.shiftKey ? at <= 0 : at === -1 || at === list.length - 1;
        if (list.length === 0 || wraps) {
          e.preventDefault();
          e.stopPropagation();
          focusInto(box, e.shiftKey);
        }
      }
    };
    // Focus that lands outside (a view under the veil focusing itself) is
    // taken back.
    const onFocusIn = (e) => {
      if (topmost() === entry && !box.contains(e.target)) focusInto(box);
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocusIn);
      const wasTop = topmost() === entry;
      open.splice(open.indexOf(entry), 1);
      if (!wasTop) return;
      const next = topmost();
      if (next) {
        // The one beneath opened while this one held the focus: it inherits
        // this one's way back.
        if (box.contains(next.before)) next.before = entry.before;
        focusInto(next.box);
      } else if (entry.before && entry.before.isConnected && entry.before !== document.body
        && entry.before.focus) {
        entry.before.focus();
      } else {
        // Opened from outside the page (the tray) or from a control that is
        // gone: the screen's main action takes the focus.
        const main = document.querySelector('[data-main]:not([disabled])');
        if (main) main.focus();
      }
    };
  }, []);

  // A press on the veil keeps the focus where it is.
  const onVeil = (e) => {
    if (e.target === e.currentTarget) e.preventDefault();
  };

  return html`<div class="overlay" onMouseDown=${onVeil}>
    <div class="dialog" role="dialog" aria-modal="true" aria-labelledby=${labelledBy}
      tabindex="-1" ref=${boxRef}>
      ${children}
    </div>
  </div>`;
}
