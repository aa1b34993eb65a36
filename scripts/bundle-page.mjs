#!/usr/bin/env node
// Builds the page as the program carries it: one index.html holding the
// stylesheet and one minified module script (the shell bridge, the page's
// modules, Preact and htm), each allowed by its hash in the content security
// policy. qwebchannel.js is not part of it: the shell injects it into the page.
//
//   node scripts/bundle-page.mjs <output folder>
//
// page/ stays plain ES modules with an import map, which is what the browser
// tests load. Every request of the page goes through the shell's scheme
// handler on the user-interface thread, so the program's page asks for nothing
// before its load event: the module graph alone once cost a third of the
// page's start, and each further file a few milliseconds more.
import { build, transform } from 'esbuild';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = process.argv[2];
if (!out) {
  console.error('usage: bundle-page.mjs <output folder>');
  process.exit(2);
}

const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

// Each edit must find what it replaces, so a change to index.html that this
// script does not know about stops the build instead of shipping a page that
// still asks for the files.
function replaceFound(text, pattern, replacement, what) {
  if (!pattern.test(text)) throw new Error(`index.html: no ${what} found`);
  // A function, or a text taken as it stands ("$" in a hash is no pattern).
  const replace = typeof replacement === 'function' ? replacement : () => replacement;
  return text.replace(pattern, replace);  // starts over from the beginning, also for /g
}

// Text placed inside an element must not be able to end it early.
function inlineText(text, tag) {
  if (new RegExp(`</${tag}`, 'i').test(text)) throw new Error(`inlined ${tag} contains </${tag}`);
  return text;
}

function packagedIndex(source, css, js) {
  let html = source;
  html = replaceFound(html, /<script type="importmap">[\s\S]*?<\/script>\n?/, '', 'import map');
  // The import map's hash gives way to the inline script's, the stylesheet's
  // is added.
  html = replaceFound(html, /(script-src 'self') 'sha256-[A-Za-z0-9+/=]+'/,
    (_, directive) => `${directive} ${hash(js)}`,
    'import map hash in the content security policy');
  html = replaceFound(html, /style-src 'self'/, `style-src 'self' ${hash(css)}`,
    'style-src in the content security policy');
  html = replaceFound(html, /<link rel="modulepreload" [^>]*>\n?/g, '', 'module preloads');
  html = replaceFound(html, /<link rel="stylesheet" href="styles\.css">/,
    `<style>${inlineText(css, 'style')}</style>`, 'stylesheet');
  html = replaceFound(html, /<script src="qwebchannel\.js"><\/script>\n?/, '', 'qwebchannel.js');
  html = replaceFound(html, /<script src="shell-bridge\.js"><\/script>\n?/, '', 'shell bridge');
  html = replaceFound(html, /<script type="module" src="src\/app\.js"><\/script>/,
    `<script type="module">${inlineText(js, 'script')}</script>`, 'entry module');
  return html;
}

const bundle = await build({
  absWorkingDir: repo,
  // The bridge first: it defines window.__tarvo, which the page's modules use.
  stdin: {
    contents: "import './src/shell/shell-bridge.js';\nimport './page/src/app.js';\n",
    resolveDir: repo,
    sourcefile: 'page-entry.js',
  },
  bundle: true,
  format: 'esm',
  minify: true,
  // The engine of Qt 6.4's web view.
  target: 'chrome102',
  legalComments: 'eof',
  logLevel: 'warning',
  write: false,
});
const js = bundle.outputFiles[0].text;
const css = (await transform(readFileSync(path.join(repo, 'page', 'styles.css'), 'utf8'),
  { loader: 'css', minify: true, target: 'chrome102', logLevel: 'warning' })).code;
const index = packagedIndex(readFileSync(path.join(repo, 'page', 'index.html'), 'utf8'), css, js);
mkdirSync(out, { recursive: true });
writeFileSync(path.join(out, 'index.html'), index);
