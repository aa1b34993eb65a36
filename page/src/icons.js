// Stroked line icons drawn in the current text colour.
import { html } from './html.js';

function icon(box, size, stroke, paths, extra = {}) {
  return html`<svg
    class="icon"
    viewBox=${`0 0 ${box} ${box}`}
    width=${size}
    height=${size}
    fill="none"
    stroke="currentColor"
    stroke-width=${stroke}
    stroke-linecap=${extra.cap}
    stroke-linejoin=${extra.join}
    aria-hidden="true"
    focusable="false"
  >
    ${paths.map((d) => html`<path d=${d} />`)}${extra.children}
  </svg>`;
}

// The outcome glyphs are drawn large and bold enough to read from a step
// away; the panel's stylesheet sets their size.
const ROUND = { cap: 'round', join: 'round' };
export const ReaderIcon = () =>
  icon(
    24,
    34,
    1.6,
    ['M8.5 8.5a5 5 0 0 1 0 7', 'M12 6a8.5 8.5 0 0 1 0 12', 'M15.5 3.5a12 12 0 0 1 0 17'],
    { cap: 'round' },
  );
export const CheckIcon = () => icon(24, 34, 2.4, ['m5 12.5 4.5 4.5L19 7.5'], ROUND);
export const ErrorIcon = () => icon(24, 34, 2.4, ['M12 6.5v7', 'M12 17.5h.01'], ROUND);
export const DeclinedIcon = () => icon(24, 34, 2.4, ['M6.5 6.5l11 11', 'M17.5 6.5l-11 11'], ROUND);
export const CancelledIcon = () =>
  icon(24, 34, 2.2, ['M5.5 12h13'], { ...ROUND, children: html`<circle cx="12" cy="12" r="9" />` });
export const DoubtIcon = () =>
  icon(24, 34, 2.2, ['M9.2 9.2a2.9 2.9 0 1 1 4 2.7c-.8.4-1.2 1-1.2 1.9v.7', 'M12 17.6h.01'], ROUND);
export const RefundIcon = () =>
  icon(24, 34, 2.2, ['M9 7.5 5 11.5l4 4', 'M5 11.5h9.5a4.5 4.5 0 0 1 0 9H12'], ROUND);
export const ArrowIcon = () => icon(16, 16, 1.6, ['M3 8h10M9 4l4 4-4 4']);
export const RefreshIcon = () =>
  icon(16, 15, 1.4, ['M13.5 8a5.5 5.5 0 1 1-1.6-3.9', 'M13.5 2.5v3h-3'], { cap: 'round' });
export const MinimizeIcon = () => icon(12, 12, 1.2, ['M2 6h8']);
export const MaximizeIcon = () =>
  icon(12, 12, 1.1, [], { children: html`<rect x="2.5" y="2.5" width="7" height="7" />` });
export const RestoreIcon = () => icon(12, 12, 1.1, ['M2.5 4.5h5v5h-5zM4.5 4.5V2.5h5v5h-2']);
export const CloseIcon = () => icon(12, 12, 1.2, ['M2.5 2.5l7 7M9.5 2.5l-7 7']);
