// Serves the package folder (web/) on 127.0.0.1 for the demo page at /demo/.
//   node web/demo/serve.mjs [port]      (default 8080; 0 picks a free one)
// Builds the WebAssembly module first (web/build.sh) when web/dist/ has none.
// Imported, serve(port) starts the server and answers {server, url}.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm', '.png': 'image/png', '.jpg': 'image/jpeg', '.json': 'application/json',
    '.ts': 'text/plain; charset=utf-8', '.svg': 'image/svg+xml',
};

export function ensureBuilt() {
    if (fs.existsSync(path.join(root, 'dist', 'dewarping.wasm'))) return;
    console.log('building the WebAssembly module (web/build.sh) ...');
    const r = spawnSync('bash', [path.join(root, 'build.sh')], { stdio: 'inherit' });
    if (r.status !== 0) throw new Error('web/build.sh failed');
}

export function serve(port = 8080) {
    ensureBuilt();
    const server = http.createServer((req, res) => {
        const url = new URL(req.url, 'http://localhost');
        if (url.pathname === '/') {
            res.writeHead(302, { Location: '/demo/' });
            res.end();
            return;
        }
        let file = path.normalize(path.join(root, decodeURIComponent(url.pathname)));
        if (!file.startsWith(root + path.sep) || file.includes(`${path.sep}node_modules${path.sep}`)) {
            res.writeHead(403);
            res.end('forbidden');
            return;
        }
        if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
        fs.readFile(file, (err, data) => {
            if (err) {
                res.writeHead(404, { 'Content-Type': 'text/plain' });
                res.end('not found');
                return;
            }
            res.writeHead(200, {
                'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
                'Cache-Control': 'no-cache',
            });
            res.end(data);
        });
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => {
            resolve({ server, url: `http://127.0.0.1:${server.address().port}/demo/` });
        });
    });
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
    const { url } = await serve(process.argv[2] === undefined ? 8080 : Number(process.argv[2]));
    console.log(`the demo page: ${url}   (Ctrl-C stops)`);
}
