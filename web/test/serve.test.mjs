// The studio's server: the built page with the right types, compressed and
// cached as the names allow, on 127.0.0.1 only, never a file outside its
// folder, and still serving after a request fails.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { serveStudio } from '../serve.mjs';
import { ROOT, SITE, WASM_BUILD } from './support.mjs';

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
    // A coding of quality 0 is refused, whatever the order or the case.
    [`/${script}`, 'GET', 'br;q=0, gzip', 200, 'text/javascript', 'gzip', immutable],
    [`/${script}`, 'GET', 'BR; Q=0, GZIP;q=0.5', 200, 'text/javascript', 'gzip', immutable],
    [`/${wasm}`, 'GET', 'gzip;q=0, br;q=0.0', 200, 'application/wasm', null, immutable],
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

// The server run as a program on folder, its open files limited to
// maxFiles when given: the process, its address and what it printed on stderr.
async function serveAsProgram(folder, maxFiles) {
  const serve = [process.execPath, path.join(ROOT, 'web', 'serve.mjs'), '0', folder];
  const child = maxFiles
    ? spawn('bash', ['-c', `ulimit -n ${maxFiles} && exec "$@"`, 'bash', ...serve],
      { stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(serve[0], serve.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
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
    return { child, address, errors: () => stderr };
  } catch (error) {
    child.kill();
    throw error;
  }
}

// A Range header gets the whole file, 200, whatever it asks: the page needs
// no ranges, and a half-kept range is worse than none.
test('ignores Range headers', async () => {
  const script = built(/^main-[0-9A-Z]{8}\.js$/);
  const bytes = fs.readFileSync(path.join(SITE, script));
  const ranges = ['bytes=-5', 'bytes=0-0', 'bytes=0-9', 'bytes=5-2', 'bytes=abc', 'bytes=-',
    'bytes=0-1,4-5', 'items=0-1', `bytes=${bytes.length + 10}-`, 'bytes=1e3-2e3'];
  for (const range of ranges) {
    const response = await fetch(new URL(script, url), {
      headers: { Range: range, 'Accept-Encoding': '' },
    });
    assert.equal(response.status, 200, range);
    assert.equal(response.headers.get('content-range'), null, range);
    assert.ok(Buffer.from(await response.arrayBuffer()).equals(bytes), range);
  }
});

// Only regular files whose real path lies inside the folder, and no names
// starting with a dot, however spelled or reached: a link planted in the
// folder that points outside it, or to a dotfile inside, is a 404; a link to
// a file inside is served.
test('serves only files inside the folder and no dotfiles', async () => {
  const folder = path.join(scratch, 'site-links');
  const outside = path.join(scratch, 'outside');
  fs.mkdirSync(path.join(folder, '.hidden'), { recursive: true });
  fs.mkdirSync(outside);
  fs.writeFileSync(path.join(outside, 'secret.js'), 'secret');
  fs.writeFileSync(path.join(folder, 'index.html'), 'page');
  fs.writeFileSync(path.join(folder, 'real.js'), 'real');
  fs.writeFileSync(path.join(folder, '.env'), 'secret');
  fs.writeFileSync(path.join(folder, '.secret.js'), 'secret');
  fs.writeFileSync(path.join(folder, '.hidden', 'a.js'), 'secret');
  fs.symlinkSync(path.join(outside, 'secret.js'), path.join(folder, 'outside.js'));
  fs.symlinkSync(outside, path.join(folder, 'elsewhere'));
  fs.symlinkSync('.secret.js', path.join(folder, 'dotted.js'));
  fs.symlinkSync('real.js', path.join(folder, 'linked.js'));
  const own = await serveStudio(folder, 0);
  try {
    const cases = [
      ['real.js', 200, 'real'], ['linked.js', 200, 'real'], ['', 200, 'page'],
      ['outside.js', 404], ['elsewhere/secret.js', 404], ['dotted.js', 404], ['.env', 404],
      ['.secret.js', 404], ['%2esecret.js', 404], ['%2Eenv', 404], ['.hidden/a.js', 404],
      ['%2ehidden/a.js', 404], ['x/../.env', 404],
    ];
    for (const [where, status, text] of cases) {
      for (const encoding of ['', 'gzip, br']) {
        const response = await fetch(`${own.url}${where}`, { headers: { 'Accept-Encoding': encoding } });
        assert.equal(response.status, status, where);
        const body = await response.text();
        if (text) assert.equal(body, text, where);
        assert.ok(!body.includes('secret'), where);
      }
    }
  } finally {
    own.server.close();
  }
});

// Hundreds of downloads abandoned half-way: each file the server opened is
// closed again, so its open descriptors do not grow, and under a limit of
// open files far below the number of downloads it still answers.
test('abandoned downloads leave no file open', { skip: !fs.existsSync('/proc/self/fd') }, async () => {
  const folder = path.join(scratch, 'site-abandoned');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'index.html'), 'page');
  fs.writeFileSync(path.join(folder, 'big.js'), Buffer.alloc(8 * 1024 * 1024, 'x'));
  const { child, address, errors } = await serveAsProgram(folder, 96);
  const openFiles = () => fs.readdirSync(`/proc/${child.pid}/fd`).length;
  // Starts a download and abandons it at its first bytes.
  const abandon = () => new Promise((resolve) => {
    const request = http.get(new URL('big.js', address), { agent: false }, (response) => {
      response.once('data', () => {
        request.destroy();
        resolve(response.statusCode);
      });
    });
    request.on('error', () => resolve('error'));
  });
  try {
    assert.equal(await (await fetch(address)).text(), 'page');
    const before = openFiles();
    const statuses = new Map();
    for (let round = 0; round < 30; ++round) {
      const answers = await Promise.all(Array.from({ length: 10 }, abandon));
      answers.forEach((status) => statuses.set(status, (statuses.get(status) ?? 0) + 1));
    }
    assert.deepEqual([...statuses], [[200, 300]], `answers: ${[...statuses]}; ${errors()}`);
    // The server closes each file once it sees its connection go: wait for
    // that (a bounded number of turns), then count.
    let after = openFiles();
    for (let turn = 0; turn < 100 && after > before + 4; ++turn) {
      await new Promise((resolve) => { setTimeout(resolve, 50); });
      after = openFiles();
    }
    assert.ok(after <= before + 4, `open descriptors went from ${before} to ${after}`);
    const page = await fetch(address);
    assert.equal(page.status, 200);
    assert.equal(await page.text(), 'page');
  } finally {
    child.kill();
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
  const { child, address, errors } = await serveAsProgram(folder);
  try {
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
    assert.equal(child.exitCode, null, `the server died: ${errors()}`);
    assert.equal(await (await fetch(address)).text(), 'page');
  } finally {
    child.kill();
  }
});

// A link in the folder flipped, as fast as another process can, between a
// file inside and files outside (one of the test's own, and /etc/passwd):
// thousands of requests for it get the inside file or a 404, never a byte
// from outside, with or without a compressed copy asked for.
test('a link flipped to outside the folder never serves outside', async (t) => {
  const folder = path.join(scratch, 'site-flip');
  const outside = path.join(scratch, 'outside-flip');
  fs.mkdirSync(folder);
  fs.mkdirSync(outside);
  fs.writeFileSync(path.join(folder, 'index.html'), 'page');
  fs.writeFileSync(path.join(folder, 'inside.js'), 'inside');
  fs.writeFileSync(path.join(outside, 'secret.js'), 'OUTSIDE SECRET');
  const targets = [path.join(folder, 'inside.js'), path.join(outside, 'secret.js'), '/etc/passwd'];
  const flipper = spawn(process.execPath, ['-e', `
    const fs = require('node:fs');
    const [link, ...targets] = process.argv.slice(1);
    for (let i = 0; ; ++i) {
      const aside = link + '.' + (i % 2);
      try { fs.unlinkSync(aside); } catch {}
      fs.symlinkSync(targets[i % targets.length], aside);
      fs.renameSync(aside, link);
    }`, path.join(folder, 'flip.js'), ...targets], { stdio: 'ignore' });
  const { child, address, errors } = await serveAsProgram(folder);
  const outsideBytes = [fs.readFileSync(targets[1]), fs.readFileSync('/etc/passwd')];
  try {
    const statuses = new Map();
    let fromOutside = 0;
    for (let round = 0; round < 150; ++round) {
      const answers = await Promise.all(Array.from({ length: 20 }, async (_, i) => {
        const response = await fetch(new URL('flip.js', address), {
          headers: { 'Accept-Encoding': i % 2 ? 'gzip, br' : '' },
        });
        const body = Buffer.from(await response.arrayBuffer());
        if (outsideBytes.some((bytes) => body.includes(bytes.subarray(0, 12)))
            || (response.status === 200 && body.toString() !== 'inside')) {
          ++fromOutside;
        }
        return response.status;
      }));
      answers.forEach((status) => statuses.set(status, (statuses.get(status) ?? 0) + 1));
    }
    const told = `answers: ${[...statuses].map(([s, n]) => `${s} x${n}`).join(', ')}; ${errors()}`;
    assert.equal(fromOutside, 0, `${fromOutside} of 3000 answers came from outside; ${told}`);
    assert.deepEqual([...statuses.keys()].filter((s) => s !== 200 && s !== 404), [], told);
    assert.ok(statuses.get(200) > 0, `the inside file was never served; ${told}`);
    t.diagnostic(told);
  } finally {
    flipper.kill();
    child.kill();
  }
});

// If-None-Match for a link leading outside answers as a plain GET does, 404,
// whatever tag it names (the outside file's own size and time among them):
// no 304 confirms anything about a file outside. Inside, a 304 as ever.
test('If-None-Match through a link leading outside is a 404', async () => {
  const folder = path.join(scratch, 'site-etag');
  const outside = path.join(scratch, 'outside-etag');
  fs.mkdirSync(folder);
  fs.mkdirSync(outside);
  fs.writeFileSync(path.join(folder, 'index.html'), 'page');
  fs.writeFileSync(path.join(folder, 'inside.js'), 'inside');
  fs.writeFileSync(path.join(outside, 'secret.js'), 'OUTSIDE SECRET');
  fs.symlinkSync(path.join(outside, 'secret.js'), path.join(folder, 'out.js'));
  fs.symlinkSync('/etc/passwd', path.join(folder, 'passwd.js'));
  fs.symlinkSync('inside.js', path.join(folder, 'in.js'));
  const tagOf = (file) => {
    const stats = fs.statSync(file);
    return `W/"${stats.size}-${stats.mtime.getTime()}"`;
  };
  const own = await serveStudio(folder, 0);
  try {
    const inside = await fetch(`${own.url}in.js`);
    await inside.arrayBuffer();
    const insideTag = inside.headers.get('etag');
    assert.ok(insideTag);
    // path, If-None-Match, status
    const cases = [
      ['out.js', tagOf(path.join(outside, 'secret.js')), 404],
      ['out.js', '*', 404],
      ['out.js', null, 404],
      ['passwd.js', tagOf('/etc/passwd'), 404],
      ['passwd.js', null, 404],
      ['in.js', insideTag, 304],
      ['inside.js', insideTag, 304],
      ['in.js', 'W/"0-0"', 200],
    ];
    for (const [where, tag, status] of cases) {
      for (const encoding of ['', 'gzip, br']) {
        const headers = { 'Accept-Encoding': encoding };
        if (tag) headers['If-None-Match'] = tag;
        const response = await fetch(`${own.url}${where}`, { headers });
        const body = await response.text();
        assert.equal(response.status, status, `${where} ${tag}`);
        assert.ok(!body.includes('SECRET') && !body.includes('root:'), where);
        if (status !== 200) {
          assert.equal(response.headers.get('etag'), status === 304 ? insideTag : null, where);
        }
      }
    }
  } finally {
    own.server.close();
  }
});

// Conditional GETs and HEADs as RFC 9110 orders them: If-None-Match with
// "*", a list of tags or one tag, compared weakly (W/ or not); a malformed
// one ignored; If-Modified-Since only when there is no If-None-Match, only
// a valid date, to the second of Last-Modified. A 304 carries no body.
test('conditional requests are answered 304 exactly when nothing changed', async () => {
  const folder = path.join(scratch, 'site-conditional');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'index.html'), 'page');
  fs.writeFileSync(path.join(folder, 'main.js'), 'script');
  // Modified at a whole second plus 600 ms: Last-Modified says the second.
  const modified = new Date(Date.UTC(2026, 1, 3, 4, 5, 6, 600));
  fs.utimesSync(path.join(folder, 'main.js'), modified, modified);
  const own = await serveStudio(folder, 0);
  try {
    const first = await fetch(`${own.url}main.js`);
    await first.arrayBuffer();
    const tag = first.headers.get('etag');
    const strong = tag.replace(/^W\//, '');
    assert.ok(tag.startsWith('W/"') && strong !== tag, tag);
    assert.equal(first.headers.get('last-modified'), 'Tue, 03 Feb 2026 04:05:06 GMT');
    const at = 'Tue, 03 Feb 2026 04:05:06 GMT';
    const before = 'Tue, 03 Feb 2026 04:05:05 GMT';
    const later = 'Wed, 04 Feb 2026 00:00:00 GMT';
    // If-None-Match, If-Modified-Since, status
    const cases = [
      [tag, null, 304],
      [strong, null, 304],
      ['*', null, 304],
      [`"other", ${tag}`, null, 304],
      [`W/"a,b", ${strong}`, null, 304],
      [`  ${tag} ,`, null, 304],
      ['"other"', null, 200],
      ['W/"other", "more"', null, 200],
      [`${tag.slice(0, -1)}x"`, null, 200],
      [tag.slice(0, -1), null, 200], // malformed: ignored
      ['*, "other"', null, 200],
      ['"other"', later, 200], // If-None-Match decides alone
      ['*', before, 304],
      [null, at, 304],
      [null, later, 304],
      [null, before, 200],
      [null, 'Tuesday, 03-Feb-26 04:05:06 GMT', 304],
      [null, 'Tue Feb  3 04:05:06 2026', 304],
      [null, 'Tue Feb  3 04:05:05 2026', 200],
      [null, 'Tue, 03 Feb 2026 04:05:06 UTC', 200], // no HTTP date
      [null, 'yesterday', 200],
      [null, 'Tue, 31 Feb 2026 04:05:06 GMT', 200],
      [null, `${later}, ${later}`, 200],
    ];
    for (const [noneMatch, modifiedSince, status] of cases) {
      for (const method of ['GET', 'HEAD']) {
        const headers = {};
        if (noneMatch !== null) headers['If-None-Match'] = noneMatch;
        if (modifiedSince !== null) headers['If-Modified-Since'] = modifiedSince;
        const name = `${method} ${noneMatch} / ${modifiedSince}`;
        // A raw request: every byte of the answer's body is counted.
        const { answered, body } = await new Promise((resolve, reject) => {
          const request = http.request(new URL('main.js', own.url),
            { method, headers, agent: false }, (response) => {
              let bytes = 0;
              response.on('data', (chunk) => { bytes += chunk.length; });
              response.on('end', () => resolve({ answered: response, body: bytes }));
            });
          request.on('error', reject);
          request.end();
        });
        assert.equal(answered.statusCode, status, name);
        assert.equal(answered.headers.etag, tag, name);
        assert.equal(body, status === 200 && method === 'GET' ? 'script'.length : 0, name);
        if (status === 304) {
          assert.equal(answered.headers['content-length'], undefined, name);
        }
      }
    }
  } finally {
    own.server.close();
  }
});

// A file cut short while its download is under way: the answer is cut off,
// never ended as complete with fewer bytes than its Content-Length says.
test('a file cut short while it is sent is never sent as complete', async () => {
  const folder = path.join(scratch, 'site-short');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'index.html'), 'page');
  const size = 32 * 1024 * 1024;
  const file = path.join(folder, 'big.js');
  const own = await serveStudio(folder, 0);
  try {
    for (const cutTo of [0, 1000, size / 2]) {
      fs.writeFileSync(file, Buffer.alloc(size, 'x'));
      const outcome = await new Promise((resolve) => {
        const request = http.get(new URL('big.js', own.url), { agent: false }, (response) => {
          let received = 0;
          response.once('data', (chunk) => {
            received += chunk.length;
            response.pause();
            fs.truncateSync(file, cutTo);
            response.on('data', (more) => { received += more.length; });
            response.resume();
          });
          response.once('aborted', () => resolve({ cut: true, received }));
          response.once('error', () => resolve({ cut: true, received }));
          response.once('end', () => resolve({
            cut: !response.complete, received, length: Number(response.headers['content-length']),
          }));
        });
        request.on('error', () => resolve({ cut: true }));
      });
      assert.ok(outcome.cut || outcome.received === outcome.length,
        `cut to ${cutTo}: ${JSON.stringify(outcome)}`);
      assert.ok(outcome.cut, `cut to ${cutTo}: all ${size} bytes sent from a file of ${cutTo}`);
    }
    assert.equal(await (await fetch(own.url)).text(), 'page');
  } finally {
    own.server.close();
  }
});

// The site rebuilt while it is served (web/tools/bundle.mjs into the folder
// being served): every answer for the hashed module and the page is whole,
// the module's bytes hashing to its name; no 404 while the same names are
// written again.
test('a rebuild while serving never hands out a part of a file', { skip: !fs.existsSync(path.join(WASM_BUILD, 'studio.wasm')) }, async () => {
  const site = path.join(scratch, 'site-rebuild');
  const bundle = (done) => {
    const child = spawn(process.execPath, [path.join(ROOT, 'web', 'tools', 'bundle.mjs'), WASM_BUILD, site],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    return new Promise((resolve, reject) => {
      child.once('exit', (code) => (code === 0 ? resolve(done) : reject(new Error(stderr))));
    });
  };
  await bundle();
  const wasm = fs.readdirSync(site).find((name) => /^studio-[0-9A-Z]{8}\.wasm$/.test(name));
  const page = fs.readFileSync(path.join(site, 'index.html'));
  const own = await serveStudio(site, 0);
  try {
    let building = true;
    const rebuilds = (async () => {
      await bundle();
      building = false;
    })();
    const bad = [];
    let answers = 0;
    while (building) {
      await Promise.all(Array.from({ length: 8 }, async (_, i) => {
        const where = i % 2 ? wasm : '';
        const response = await fetch(`${own.url}${where}`, { headers: { 'Accept-Encoding': '' } });
        const body = Buffer.from(await response.arrayBuffer());
        ++answers;
        const whole = i % 2
          ? crypto.createHash('sha256').update(body).digest('hex').slice(0, 8).toUpperCase()
            === wasm.slice(7, 15)
          : body.equals(page);
        if (response.status !== 200 || !whole) {
          bad.push(`${where || '/'}: ${response.status}, ${body.length} bytes`);
        }
      }));
    }
    await rebuilds;
    assert.deepEqual(bad.slice(0, 5), [], `${bad.length} of ${answers} answers were not whole`);
    assert.ok(answers > 0);
  } finally {
    own.server.close();
  }
});
