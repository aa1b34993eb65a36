// The window's own title bar: drag region, maximise on double click, the
// three window buttons, full-screen keys. Not drawn in full screen.
import { useEffect, useRef, useState } from 'preact/hooks';
import { html } from './html.js';
import { client, startDragging } from './client.js';
import { useShellEvent } from './events.js';
import { t } from './lang.js';
import { CloseIcon, MaximizeIcon, MinimizeIcon, RestoreIcon } from './icons.js';

export function TitleBar() {
  const [fullscreen, setFullscreenFlag] = useState(false);
  const [maximized, setMaximized] = useState(false);
  const fullscreenRef = useRef(false);
  fullscreenRef.current = fullscreen;
  // A press on the bar becomes a window drag only once the mouse moves, so a
  // double click reaches the page alone and toggles maximise exactly once.
  const pressed = useRef(false);

  useShellEvent('window-fullscreen', (on) => setFullscreenFlag(on === true));

  useEffect(() => {
    const onKey = (e) => {
      if (e.key === 'F11') {
        e.preventDefault();
        client.setFullscreen(!fullscreenRef.current).catch(() => {});
      } else if (e.key === 'Escape' && fullscreenRef.current && !e.defaultPrevented) {
        client.setFullscreen(false).catch(() => {});
      }
    };
    const release = () => {
      pressed.current = false;
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('mouseup', release);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('mouseup', release);
    };
  }, []);

  if (fullscreen) return null;

  const toggle = () =>
    client.toggleMaximize().then((on) => setMaximized(on === true), () => {});
  const onMouseDown = (e) => {
    pressed.current = e.button === 0 && e.target === e.currentTarget && e.detail < 2;
  };
  const onMouseMove = (e) => {
    if (pressed.current && (e.buttons & 1) === 1) {
      pressed.current = false;
      startDragging();
    }
  };
  const onDblClick = (e) => {
    if (e.target === e.currentTarget) toggle();
  };
  const stop = (e) => e.stopPropagation();

  return html`<header
    class="titlebar"
    onMouseDown=${onMouseDown}
    onMouseMove=${onMouseMove}
    onDblClick=${onDblClick}
  >
    <div class="titlebar-buttons" onDblClick=${stop}>
      <button type="button" aria-label=${t.window.minimize} title=${t.window.minimize}
        onClick=${() => client.hideWindow().catch(() => {})}><${MinimizeIcon} /></button>
      <button type="button" aria-label=${maximized ? t.window.restore : t.window.maximize}
        title=${maximized ? t.window.restore : t.window.maximize} onClick=${toggle}>
        ${maximized ? html`<${RestoreIcon} />` : html`<${MaximizeIcon} />`}
      </button>
      <button type="button" class="close" aria-label=${t.window.close} title=${t.window.close}
        onClick=${() => client.hideWindow().catch(() => {})}><${CloseIcon} /></button>
    </div>
  </header>`;
}
