#!/usr/bin/env node
// Builds the page as the program carries it: its modules (with Preact and htm)
// in one minified file, and index.html pointing at it.
//
//   node scripts/bundle-page.mjs <output folder>
//
// page/ stays plain ES modules with an import map, which is what the browser
// tests load. The program loads one file instead of twenty: every request
// goes through the shell's scheme handler on the user-interface thread, and
// the module graph alone cost about a third of the page's start.
import { build } from 'esbuild';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = process.argv[2];
if (!out) {
  console.error('usage: bundle-page.mjs <output folder>');
  process.exit(2);
}

// Each edit must find what it replaces, so a change to index.html that this
// script does not know about stops the build instead of shipping a page that
// still asks for the modules.
function replaceFound(text, pattern, replacement, what) {
  if (!pattern.test(text)) throw new Error(`index.html: no ${what} found`);
  return text.replace(pattern, replacement);  // starts over from the beginning, also for /g
}

function packagedIndex(source) {
  let html = source;
  html = replaceFound(html, /<script type="importmap">[\s\S]*?<\/script>\n?/, '', 'import map');
  // The only inline script was the import map; without it the page allows none.
  html = replaceFound(html, /(script-src 'self') 'sha256-[A-Za-z0-9+/=]+'/, '$1',
    'import map hash in the content security policy');
  html = replaceFound(html, /<link rel="modulepreload" [^>]*>\n?/g, '', 'module preloads');
  html = replaceFound(html, /<script type="module" src="src\/app\.js"><\/script>/,
    '<script type="module" src="app.js"></script>', 'entry module');
  return html;
}

mkdirSync(out, { recursive: true });
const index = packagedIndex(readFileSync(path.join(repo, 'page', 'index.html'), 'utf8'));
await build({
  absWorkingDir: repo,
  entryPoints: ['page/src/app.js'],
  outfile: path.join(out, 'app.js'),
  bundle: true,
  format: 'esm',
  minify: true,
  // The engine of Qt 6.4's web view.
  target: 'chrome102',
  legalComments: 'eof',
  logLevel: 'warning',
});
writeFileSync(path.join(out, 'index.html'), index);
