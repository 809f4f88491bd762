// The studio's server: the built page with the right types, on 127.0.0.1
// only, and never a file outside its folder.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { fileFor, serveStudio } from '../serve.mjs';
import { SITE } from './support.mjs';

let server;
let url;
before(async () => {
  ({ server, url } = await serveStudio(SITE, 0));
});
after(() => server.close());

test('listens on the loopback address only', () => {
  assert.equal(server.address().address, '127.0.0.1');
});

test('answers each request as it should', async () => {
  // path, method, status, content type (a prefix)
  const cases = [
    ['/', 'GET', 200, 'text/html'],
    ['/?PanelType=6&PanelTwisted=1', 'GET', 200, 'text/html'],
    ['/studio.wasm', 'GET', 200, 'application/wasm'],
    ['/studio.mjs', 'GET', 200, 'text/javascript'],
    ['/vendor/three/three.module.js', 'HEAD', 200, 'text/javascript'],
    ['/no-such-file.js', 'GET', 404, 'text/plain'],
    ['/vendor/', 'GET', 404, 'text/plain'],
    ['/%2e%2e/%2e%2e/%2e%2e/etc/passwd', 'GET', 404, 'text/plain'],
    ['/..%2f..%2f..%2fetc%2fpasswd', 'GET', 404, 'text/plain'],
    ['/%E0%A4%A', 'GET', 404, 'text/plain'],
    ['/', 'POST', 405, ''],
  ];
  for (const [path, method, status, type] of cases) {
    const response = await fetch(new URL(path, url), { method });
    assert.equal(response.status, status, `${method} ${path}`);
    assert.ok((response.headers.get('content-type') ?? '').startsWith(type), `${method} ${path}`);
  }
});

test('no request path names a file outside the folder', () => {
  const root = '/srv/studio';
  for (const path of ['/../../etc/passwd', '/%2e%2e/secret', '/a/../../b', '//etc/passwd',
    '/..\\..\\x', '/%2F%2Fetc']) {
    const file = fileFor(root, path);
    assert.ok(file === null || file.startsWith(`${root}/`), `${path} gave ${file}`);
  }
  assert.equal(fileFor(root, '/a%00b'), null);
  assert.equal(fileFor(root, '/%zz'), null);
  assert.equal(fileFor(root, '/'), `${root}/index.html`);
});
