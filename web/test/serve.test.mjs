// The studio's server: the built page with the right types, compressed and
// cached as the names allow, on 127.0.0.1 only, never a file outside its
// folder, and still serving after a request fails.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { serveStudio } from '../serve.mjs';
import { ROOT, SITE } from './support.mjs';

let server;
let url;
let scratch;
before(async () => {
  assert.ok(fs.existsSync(path.join(SITE, 'index.html')), `${SITE} is not built: run web/build.sh`);
  ({ server, url } = await serveStudio(SITE, 0));
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lumivex-serve-'));
});
after(() => {
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

const built = (pattern) => fs.readdirSync(SITE).find((name) => pattern.test(name));

test('listens on the loopback address only', () => {
  assert.equal(server.address().address, '127.0.0.1');
});

test('answers each request as it should', async () => {
  const script = built(/^main-[0-9A-Z]{8}\.js$/);
  const wasm = built(/^studio-[0-9A-Z]{8}\.wasm$/);
  assert.ok(script && wasm, 'the site holds no hashed script or module');
  const immutable = 'public, max-age=31536000, immutable';
  // path, method, Accept-Encoding, status, content type (a prefix), content encoding, cache
  const cases = [
    ['/', 'GET', '', 200, 'text/html', null, 'no-cache'],
    ['/?PanelType=6&PanelTwisted=1', 'GET', 'gzip', 200, 'text/html', 'gzip', 'no-cache'],
    [`/${script}`, 'GET', 'gzip, deflate, br', 200, 'text/javascript', 'br', immutable],
    [`/${script}`, 'HEAD', 'gzip', 200, 'text/javascript', 'gzip', immutable],
    [`/${wasm}`, 'GET', 'gzip', 200, 'application/wasm', 'gzip', immutable],
    [`/${wasm}`, 'GET', '', 200, 'application/wasm', null, immutable],
    ['/no-such-file.js', 'GET', '', 404, 'text/plain', null, null],
    ['/%2e%2e/%2e%2e/%2e%2e/etc/passwd', 'GET', '', 404, 'text/plain', null, null],
    ['/..%2f..%2f..%2fetc%2fpasswd', 'GET', '', 404, 'text/plain', null, null],
    ['/%E0%A4%A', 'GET', '', 404, 'text/plain', null, null],
    ['/', 'POST', '', 405, '', null, null],
  ];
  for (const [where, method, encoding, status, type, contentEncoding, cache] of cases) {
    const response = await fetch(new URL(where, url), {
      method, headers: { 'Accept-Encoding': encoding }, decompress: false,
    });
    const name = `${method} ${where} (${encoding})`;
    assert.equal(response.status, status, name);
    assert.ok((response.headers.get('content-type') ?? '').startsWith(type), name);
    assert.equal(response.headers.get('content-encoding'), contentEncoding, name);
    assert.equal(response.headers.get('cache-control'), cache, name);
    await response.arrayBuffer();
  }
  // A page fetched again with its ETag costs no bytes.
  const first = await fetch(url);
  await first.arrayBuffer();
  const again = await fetch(url, { headers: { 'If-None-Match': first.headers.get('etag') } });
  assert.equal(again.status, 304);
});

test('serves the bytes of the file, whatever the encoding', async () => {
  const script = built(/^main-[0-9A-Z]{8}\.js$/);
  const bytes = fs.readFileSync(path.join(SITE, script));
  for (const encoding of ['', 'gzip', 'br']) {
    const response = await fetch(new URL(script, url), { headers: { 'Accept-Encoding': encoding } });
    assert.ok(Buffer.from(await response.arrayBuffer()).equals(bytes), encoding);
  }
});

// What is not a regular file is not served: a socket in the folder is a 404,
// and the server goes on.
test('refuses what is no regular file', async () => {
  const folder = path.join(scratch, 'site-socket');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'index.html'), 'page');
  const socket = net.createServer().listen(path.join(folder, 'socket.js'));
  await new Promise((resolve) => socket.once('listening', resolve));
  const own = await serveStudio(folder, 0);
  try {
    assert.equal((await fetch(new URL('socket.js', own.url))).status, 404);
    assert.equal(await (await fetch(own.url)).text(), 'page');
  } finally {
    own.server.close();
    socket.close();
  }
});

// Files that vanish and come back while they are asked for (as while
// web/build.sh rebuilds the site): every answer is the file or a 404 or 500,
// and the server, run as a program, is still there afterwards.
test('a file vanishing between its lookup and its read fails only that request', async () => {
  const folder = path.join(scratch, 'site-vanish');
  fs.mkdirSync(folder);
  const big = Buffer.alloc(256 * 1024, 'x');
  fs.writeFileSync(path.join(folder, 'index.html'), 'page');
  fs.writeFileSync(path.join(folder, 'a.js'), big);
  const child = spawn(process.execPath, [path.join(ROOT, 'web', 'serve.mjs'), '0', folder],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  try {
    const address = await new Promise((resolve, reject) => {
      child.stdout.on('data', (chunk) => {
        const found = /http:\/\/127\.0\.0\.1:\d+\//.exec(String(chunk));
        if (found) resolve(found[0]);
      });
      child.once('exit', (code) => reject(new Error(`the server exited (${code}): ${stderr}`)));
    });
    let renaming = true;
    const renames = (async () => {
      const file = path.join(folder, 'a.js');
      const away = path.join(folder, 'b.js');
      while (renaming) {
        await fs.promises.rename(file, away);
        await fs.promises.rename(away, file);
      }
    })();
    const statuses = new Map();
    for (let round = 0; round < 40; ++round) {
      const answers = await Promise.all(Array.from({ length: 10 }, async () => {
        try {
          const response = await fetch(new URL('a.js', address));
          const body = Buffer.from(await response.arrayBuffer());
          if (response.status === 200) {
            assert.equal(body.length, big.length, 'a 200 with part of the file');
          }
          return response.status;
        } catch {
          return 'cut'; // an answer under way when its file vanished is cut off
        }
      }));
      answers.forEach((status) => statuses.set(status, (statuses.get(status) ?? 0) + 1));
    }
    renaming = false;
    await renames;
    for (const status of statuses.keys()) {
      assert.ok([200, 404, 500, 'cut'].includes(status), `answered ${status}`);
    }
    assert.equal(child.exitCode, null, `the server died: ${stderr}`);
    assert.equal(await (await fetch(address)).text(), 'page');
  } finally {
    child.kill();
  }
});
