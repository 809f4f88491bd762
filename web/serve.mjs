// Serves the built studio (build/studio) on 127.0.0.1 only, through sirv:
// its precompressed .br and .gz files where the browser takes them, ETags,
// a year's immutable cache for the files whose names carry their content's
// hash and a check on every visit for the rest (index.html). Only GET and
// HEAD; only regular files whose real path (links followed) lies inside the
// folder, and no file or folder whose name starts with a dot; Range headers
// are ignored (the page needs none: the whole file, 200); a file is closed
// as soon as its response ends or its download is abandoned. A request that
// fails (a file that vanished between its lookup and its read, as while
// web/build.sh rebuilds) is answered 404 or 500 and the server goes on
// serving.
// As a program:
//   node web/serve.mjs [PORT] [FOLDER]     (defaults 8765, build/studio)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import sirv from 'sirv';

// esbuild's names for hashed outputs: name-XXXXXXXX.ext (web/tools/bundle.mjs).
const HASHED = /-[0-9A-Z]{8}\.[a-z]+$/;
const YEAR = 365 * 24 * 3600;

// Thrown from sirv's header hook to refuse what is not a regular file.
class NotAFile extends Error {}

// Ends a request that failed: 404 when the file is gone or no file, else 500;
// a response already under way is cut off.
function fail(response, error) {
  if (response.headersSent) {
    response.destroy();
    return;
  }
  const missing = error instanceof NotAFile || ['ENOENT', 'ENOTDIR', 'EISDIR'].includes(error?.code);
  response.writeHead(missing ? 404 : 500, { 'Content-Type': 'text/plain' })
    .end(missing ? 'not found\n' : 'cannot read the file\n');
}

// Whether a request's path names a dotfile or a file in a dot folder, in any
// spelling (%2e is a dot too); a path that does not decode names nothing.
function namesDotfile(url) {
  const pathname = (url ?? '/').split('?')[0];
  try {
    return pathname.split('/').some((part) => decodeURIComponent(part).startsWith('.'));
  } catch {
    return true;
  }
}

// Whether the open file fd, read through the path file, is a regular file
// whose real path lies inside root (a real path) with no dot in its names:
// the real path is the one file opened, not one put there since.
function isServable(root, file, fd) {
  try {
    const real = fs.realpathSync(file);
    const inside = path.relative(root, real);
    if (inside === '' || inside.startsWith('..') || path.isAbsolute(inside)
        || inside.split(path.sep).some((part) => part.startsWith('.'))) {
      return false;
    }
    const opened = fs.fstatSync(fd);
    const named = fs.statSync(real);
    return opened.isFile() && opened.dev === named.dev && opened.ino === named.ino;
  } catch {
    return false;
  }
}

// Holds back the status line of a file response until the file is open and
// found servable (a regular file inside root), so that a file that cannot be
// opened or served still gets its own status; the file is closed when the
// response closes, finished or abandoned.
function holdHeadUntilOpen(response, root) {
  const writeHead = response.writeHead.bind(response);
  let held = null;
  response.writeHead = (...head) => {
    if (head[0] === 200 || head[0] === 206) {
      held = head;
      return response;
    }
    return writeHead(...head);
  };
  response.on('pipe', (file) => {
    response.once('close', () => file.destroy());
    file.once('open', (fd) => {
      if (!isServable(root, file.path, fd)) {
        file.unpipe(response);
        file.destroy();
        fail(response, new NotAFile(file.path));
        return;
      }
      writeHead(...held);
    });
    file.once('error', (error) => {
      file.unpipe(response);
      fail(response, error);
    });
  });
}

// Starts serving root on 127.0.0.1:port (0 for any free port). Resolves to
// the server and the page's address.
export function serveStudio(root, port) {
  const realRoot = fs.realpathSync(root);
  const files = sirv(realRoot, {
    dev: true, // looks each file up when asked: a rebuild is served at once
    etag: true,
    gzip: true,
    brotli: true,
    setHeaders(response, pathname, stats) {
      if (!stats.isFile()) {
        throw new NotAFile(pathname);
      }
      response.setHeader('Cache-Control', HASHED.test(pathname)
        ? `public, max-age=${YEAR}, immutable` : 'no-cache');
      response.setHeader('X-Content-Type-Options', 'nosniff');
    },
    onNoMatch(request, response) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
    },
  });
  const server = http.createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    if (namesDotfile(request.url)) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    // The whole file, always: sirv's ranges are not RFC 9110's.
    delete request.headers.range;
    try {
      holdHeadUntilOpen(response, realRoot);
      files(request, response);
    } catch (error) {
      fail(response, error);
    }
  });
  server.on('clientError', (error, socket) => socket.destroy());
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const port = Number(process.argv[2] ?? 8765);
  const root = process.argv[3] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'build', 'studio');
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`serve.mjs: not a port: ${process.argv[2]}`);
    process.exit(2);
  }
  try {
    const { url } = await serveStudio(root, port);
    console.log(`Lumivex settings studio: ${url}  (Ctrl+C stops it)`);
  } catch (error) {
    console.error(`serve.mjs: cannot serve on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  }
}
