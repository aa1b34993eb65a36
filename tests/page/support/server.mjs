// A small static server on 127.0.0.1 that serves page/ the way the shell
// does: the files under page/, the vendor files named in page/vendor.txt from
// node_modules, and empty stand-ins for the shell's two bridge scripts (the
// tests inject their own bridge).
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { extname, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('../../../', import.meta.url));
const PAGE = `${ROOT}page${sep}`;
const MODULES = `${ROOT}node_modules${sep}`;
const SERVED = new Set(['.html', '.js', '.css', '.png', '.svg', '.woff2', '.woff']);
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

export function vendorMap() {
  const map = new Map();
  for (const line of readFileSync(`${PAGE}vendor.txt`, 'utf8').split('\n')) {
    const [from, to] = line.trim().split(/\s+/);
    if (from && to) map.set(to, `${MODULES}${normalize(from)}`);
  }
  return map;
}

function fileFor(path, vendor) {
  if (path === 'qwebchannel.js' || path === 'shell-bridge.js') return null;
  if (vendor.has(path)) return vendor.get(path);
  const file = normalize(`${PAGE}${path}`);
  if (!file.startsWith(PAGE) || !SERVED.has(extname(file))) return undefined;
  return file;
}

export function startServer() {
  const vendor = vendorMap();
  const requests = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    requests.push(path);
    if (path === 'favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    const file = fileFor(path || 'index.html', vendor);
    try {
      const body = file === null ? '' : readFileSync(file);
      res.writeHead(200, { 'content-type': TYPES[extname(path || 'index.html')] ?? 'text/plain' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        requests,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}
