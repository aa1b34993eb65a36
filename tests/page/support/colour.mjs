// Colour arithmetic of the palette checks: sRGB ⇄ linear RGB, CIELAB (D65),
// the colour distance ΔE76 (Euclidean in CIELAB), WCAG contrast, and colour
// blindness simulated with the Machado, Oliveira and Fernandes (2009)
// matrices at full severity, applied in linear RGB.

// "rgb(15, 58, 43)" or "rgba(…)" as computed styles give them → [r, g, b] 0–255.
export function parseRgb(text) {
  const m = String(text).match(/rgba?\(\s*([\d.]+)[ ,]+([\d.]+)[ ,]+([\d.]+)/);
  if (!m) throw new Error(`not an rgb() colour: ${text}`);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

const toLinear = (c) => {
  const v = c / 255;
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
};

export function linear(rgb) {
  return rgb.map(toLinear);
}

const MACHADO = {
  protanopia: [
    [0.152286, 1.052583, -0.204868],
    [0.114503, 0.786281, 0.099216],
    [-0.003882, -0.048116, 1.051998],
  ],
  deuteranopia: [
    [0.367322, 0.860646, -0.227968],
    [0.280085, 0.672501, 0.047413],
    [-0.01182, 0.04294, 0.968881],
  ],
};

export const DEFICIENCIES = Object.keys(MACHADO);

// Linear RGB as a person with this deficiency sees it (clamped to the gamut).
export function simulate(lin, deficiency) {
  if (!deficiency) return lin;
  const m = MACHADO[deficiency];
  return m.map((row) => Math.min(1, Math.max(0, row[0] * lin[0] + row[1] * lin[1] + row[2] * lin[2])));
}

export function lab(lin) {
  const [r, g, b] = lin;
  const x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const y = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
  const z = (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.08883;
  const f = (t) => (t > 216 / 24389 ? Math.cbrt(t) : (24389 / 27 * t + 16) / 116);
  return [116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))];
}

// ΔE76 between two sRGB colours as seen with the deficiency (none: as is).
export function deltaE(a, b, deficiency) {
  const [p, q] = [a, b].map((c) => lab(simulate(linear(c), deficiency)));
  return Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// WCAG 2 contrast ratio of two sRGB colours.
export function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = linear(c);
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)].sort((m, n) => n - m);
  return (x + 0.05) / (y + 0.05);
}

// A colour with alpha laid over an opaque one.
export function over(top, alpha, bottom) {
  return top.map((c, i) => c * alpha + bottom[i] * (1 - alpha));
}
