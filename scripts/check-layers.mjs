#!/usr/bin/env node
// Checks the include graph of src/ against the layer table of the README:
// a folder includes only itself and folders of lower layers, so no two
// folders depend on each other. Prints each offending include and exits 1.
//
//   node scripts/check-layers.mjs [repository root]
import fs from 'node:fs';
import path from 'node:path';

// The README's layout table, bottom-up: each folder with its layer.
const LAYERS = {
  base: 0,
  platform: 1,
  core: 2,
  journal: 3, terminal: 3, net: 3,
  session: 4,
  login: 5,
  money: 6,
  commands: 7,
  shell: 8,
  app: 9,
};

const root = path.resolve(process.argv[2] ?? path.join(path.dirname(new URL(import.meta.url)
  .pathname), '..'));
const src = path.join(root, 'src');

function* sources(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* sources(full);
    else if (/\.(c|cc|cpp|h|hpp)$/.test(entry.name)) yield full;
  }
}

const problems = [];
for (const folder of fs.readdirSync(src, { withFileTypes: true })) {
  if (!folder.isDirectory()) continue;
  const own = LAYERS[folder.name];
  if (own === undefined) {
    problems.push(`src/${folder.name}: not in the layer table`);
    continue;
  }
  for (const file of sources(path.join(src, folder.name))) {
    const lines = fs.readFileSync(file, 'utf8').split('\n');
    lines.forEach((line, i) => {
      const match = /^\s*#\s*include\s+"([a-z_]+)\//.exec(line);
      if (!match || match[1] === folder.name) return;
      const other = LAYERS[match[1]];
      if (other === undefined) return;  // a generated or outside header
      if (other >= own) {
        problems.push(`${path.relative(root, file)}:${i + 1}: ${folder.name} (layer ${own}) ` +
          `includes ${match[1]} (layer ${other})`);
      }
    });
  }
}

for (const p of problems) console.log(p);
console.log(problems.length === 0 ? 'layers: no include goes up or sideways'
  : `layers: ${problems.length} problem(s)`);
process.exit(problems.length === 0 ? 0 : 1);
