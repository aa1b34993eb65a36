// Renders page/logo.svg to page/logo.png (three times its size, transparent
// background) with the same browser the page tests use:
//   node tests/page/render-logo.mjs
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser } from './support/browser.mjs';

const root = new URL('../../', import.meta.url);
const svg = readFileSync(new URL('page/logo.svg', root), 'utf8');
const font = new URL(
  'node_modules/@fontsource-variable/hanken-grotesk/files/hanken-grotesk-latin-wght-normal.woff2',
  root,
).href;

const { browser, cleanup } = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 400, height: 200, deviceScaleFactor: 3 });
  const html = `<!doctype html><style>
    @font-face { font-family: 'Hanken Grotesk Variable'; font-weight: 100 900; src: url(${font}); }
    body { margin: 0; background: transparent; }
    svg { display: block; }
  </style>${svg}`;
  const dir = mkdtempSync(join(tmpdir(), 'tarvo-logo-'));
  writeFileSync(join(dir, 'logo.html'), html);
  await page.goto(pathToFileURL(join(dir, 'logo.html')).href);
  rmSync(dir, { recursive: true, force: true });
  await page.evaluate(() => document.fonts.ready);
  const element = await page.$('svg');
  const png = await element.screenshot({ omitBackground: true });
  writeFileSync(new URL('page/logo.png', root), png);
} finally {
  await cleanup();
}
