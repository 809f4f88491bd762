// Serves the built studio (build/studio) on 127.0.0.1 only, through sirv:
// its precompressed .br and .gz files where the browser takes them, ETags,
// a year's immutable cache for the files whose names carry their content's
// hash and a check on every visit for the rest (index.html). Only GET and
// HEAD; only regular files inside the folder; a request that fails (a file
// that vanished between its lookup and its read, as while web/build.sh
// rebuilds) is answered 404 or 500 and the server goes on serving.
// As a program:
//   node web/serve.mjs [PORT] [FOLDER]     (defaults 8765, build/studio)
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

// Holds back the status line of a file response until the file is open, so
// that a file that cannot be opened still gets its own status.
function holdHeadUntilOpen(response) {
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
    file.once('open', () => writeHead(...held));
    file.once('error', (error) => {
      file.unpipe(response);
      fail(response, error);
    });
  });
}

// Starts serving root on 127.0.0.1:port (0 for any free port). Resolves to
// the server and the page's address.
export function serveStudio(root, port) {
  const files = sirv(path.resolve(root), {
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
    try {
      holdHeadUntilOpen(response);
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
