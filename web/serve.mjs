// Serves the built studio (build/studio) on 127.0.0.1 only: its
// precompressed .br and .gz files where the browser takes them, ETags and
// the conditional requests that use them and the modification time, a
// year's immutable cache for the files whose names carry their content's
// hash and a check on every visit for the rest (index.html). Only GET and
// HEAD; Range headers are ignored (the page needs none: the whole file, 200).
//
// Every answer comes from one open file, and only after that open file itself
// is found servable: a regular file, its own path (what the system says the
// descriptor is, /proc/self/fd/N, not the name asked for) inside the folder,
// that path no link and no name in it starting with a dot, and the file at
// that path the very file open. A link swapped between a lookup and a read
// can then hand out nothing from outside the folder, and an If-None-Match is
// answered 304 only for such a file (a link leading outside is a 404 with or
// without it). The length sent is the open file's size; a read that comes up
// short cuts the response off rather than end it as complete. A request that
// fails (a file that vanished, as while web/build.sh rebuilds) is answered
// 404 or 500 and the server goes on serving; a file is closed as soon as its
// response ends or its download is abandoned.
// As a program:
//   node web/serve.mjs [PORT] [FOLDER]     (defaults 8765, build/studio)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// esbuild's names for hashed outputs: name-XXXXXXXX.ext (web/tools/bundle.mjs).
const HASHED = /-[0-9A-Z]{8}\.[a-z]+$/;
const YEAR = 365 * 24 * 3600;

// The types of what the site holds; anything else is sent as bytes.
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

// The compressed copies, best first, by the token Accept-Encoding names.
const ENCODINGS = [['br', '.br'], ['gzip', '.gz']];

// The codings an Accept-Encoding header takes: each listed name whose quality
// is not 0 ("br;q=0" refuses brotli), in lower case.
function acceptedEncodings(header) {
  const accepted = new Set();
  for (const item of String(header ?? '').split(',')) {
    const [coding, ...parameters] = item.split(';').map((part) => part.trim().toLowerCase());
    const quality = parameters.find((p) => p.startsWith('q='));
    if (coding && !(quality && Number(quality.slice(2)) === 0)) {
      accepted.add(coding);
    }
  }
  return accepted;
}

// Where the system tells what file a descriptor is.
const FD_PATHS = fs.existsSync('/proc/self/fd') ? '/proc/self/fd' : null;

// The names a request's path asks for inside the folder (an ending "/" asks
// for its index.html), or null when it names a dotfile or a dot folder in any
// spelling (%2e is a dot too), does not decode, or holds a NUL or a
// backslash.
function requestedNames(url) {
  const pathname = (url ?? '/').split('?')[0].split('#')[0];
  let parts;
  try {
    parts = pathname.split('/').slice(1).map((part) => decodeURIComponent(part));
  } catch {
    return null;
  }
  if (parts.length === 0 || parts[parts.length - 1] === '') {
    parts[Math.max(parts.length - 1, 0)] = 'index.html';
  }
  if (parts.some((part) => part === '' || part.startsWith('.') || /[\0\\]/.test(part))) {
    return null;
  }
  return parts;
}

// Whether the path real (absolute, links resolved) lies inside root with no
// name in it starting with a dot.
function liesInside(root, real) {
  const inside = path.relative(root, real);
  return inside !== '' && !inside.startsWith('..') && !path.isAbsolute(inside)
    && !inside.split(path.sep).some((part) => part.startsWith('.'));
}

// The path the open file fd itself has: the system's word for it where it
// gives one, else the real path of the name it was opened by (checked below
// against the file open).
async function ownPath(fd, opened) {
  if (FD_PATHS) {
    return fs.promises.readlink(`${FD_PATHS}/${fd}`);
  }
  return fs.promises.realpath(opened);
}

// Whether the open file (handle, opened by the name file) may be served from
// root: a regular file whose own path lies inside root and is, by lstat, no
// link but that very file. Its fstat when so, else null.
export async function servableStats(root, handle, file) {
  try {
    const opened = await handle.stat();
    if (!opened.isFile()) {
      return null;
    }
    const real = await ownPath(handle.fd, file);
    if (!liesInside(root, real)) {
      return null;
    }
    const named = await fs.promises.lstat(real);
    return named.isFile() && named.dev === opened.dev && named.ino === opened.ino ? opened : null;
  } catch {
    return null;
  }
}

// The first of the candidates (names inside root, with their encoding) that
// opens as a servable file: its name, encoding, open handle and fstat; null
// when none does. An error other than a missing file is thrown. A file that
// fails the checks is opened and checked again, a few times: a rebuild renames
// each file into place, and one replaced between the opening and the check
// is no longer the file its name leads to, though the new one is whole.
const TRIES = 3;
async function openFirstServable(root, candidates) {
  for (const { name, encoding } of candidates) {
    for (let attempt = 0; attempt < TRIES; attempt += 1) {
      let handle;
      try {
        // O_NONBLOCK: a FIFO put in the folder opens at once (and is refused).
        handle = await fs.promises.open(path.join(root, name),
          fs.constants.O_RDONLY | (fs.constants.O_NONBLOCK ?? 0));
      } catch (error) {
        if (['ENOENT', 'ENOTDIR', 'ENXIO', 'ELOOP', 'ENAMETOOLONG'].includes(error?.code)) {
          break;
        }
        throw error;
      }
      const stats = await servableStats(root, handle, path.join(root, name));
      if (stats) {
        return { name, encoding, handle, stats };
      }
      await handle.close();
    }
  }
  return null;
}

function notFound(response) {
  response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
}

// Sends the open file's first size bytes as the body (none for HEAD), and
// cuts the response off if it comes up short; the file is closed once the
// response ends or is abandoned.
function sendBody(request, response, handle, size) {
  let closed = false;
  const close = () => {
    if (!closed) {
      closed = true;
      handle.close().catch(() => {});
    }
  };
  response.once('close', close);
  if (request.method === 'HEAD' || size === 0) {
    response.end();
    close();
    return;
  }
  const stream = handle.createReadStream({ start: 0, end: size - 1, autoClose: false });
  response.once('close', () => stream.destroy());
  let sent = 0;
  stream.on('data', (chunk) => { sent += chunk.length; });
  stream.once('error', () => {
    response.destroy();
    close();
  });
  stream.once('end', () => {
    if (sent !== size) {
      response.destroy(); // never end a body shorter than its Content-Length
    }
    close();
  });
  stream.pipe(response, { end: true });
}

// The entity tags of an If-None-Match field: ['*'] for "*", each tag's
// opaque part (quotes kept, W/ dropped: the weak comparison) for a list, or
// null when the field is not well formed (then it is ignored). A tag may hold
// a comma, so the list is read tag by tag, never split on commas.
function noneMatchTags(field) {
  const text = field.trim();
  if (text === '*') {
    return ['*'];
  }
  const tags = [];
  const tag = /^(?:W\/)?("[\x21\x23-\x7e\x80-\xff]*")[ \t]*(?:,[ \t,]*|$)/;
  let rest = text.replace(/^[ \t,]*/, '');
  while (rest !== '') {
    const found = tag.exec(rest);
    if (!found) {
      return null;
    }
    tags.push(found[1]);
    rest = rest.slice(found[0].length);
  }
  return tags.length > 0 ? tags : null;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const DAY = '(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)';
const LONG_DAY = '(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)';
const MONTH = `(${MONTHS.join('|')})`;
const TIME = '(\\d\\d):(\\d\\d):(\\d\\d)';
// The three forms of an HTTP date: IMF-fixdate, the obsolete RFC 850 form
// (a two-digit year: within the 50 years ahead, else the century before)
// and asctime's.
const IMF_DATE = new RegExp(`^${DAY}, (\\d\\d) ${MONTH} (\\d{4}) ${TIME} GMT$`);
const RFC850_DATE = new RegExp(`^${LONG_DAY}, (\\d\\d)-${MONTH}-(\\d\\d) ${TIME} GMT$`);
const ASCTIME_DATE = new RegExp(`^${DAY} ${MONTH} ([ \\d]\\d) ${TIME} (\\d{4})$`);

// An HTTP date in milliseconds since 1970, or null when the text is none.
function httpDate(text) {
  let parts;
  let found = IMF_DATE.exec(text);
  if (found) {
    parts = { day: found[1], month: found[2], year: Number(found[3]), time: found.slice(4, 7) };
  } else if ((found = RFC850_DATE.exec(text))) {
    const thisYear = new Date().getUTCFullYear();
    let year = Math.floor(thisYear / 100) * 100 + Number(found[3]);
    if (year > thisYear + 50) {
      year -= 100;
    }
    parts = { day: found[1], month: found[2], year, time: found.slice(4, 7) };
  } else if ((found = ASCTIME_DATE.exec(text))) {
    parts = { day: found[2], month: found[1], year: Number(found[6]), time: found.slice(3, 6) };
  } else {
    return null;
  }
  const [hours, minutes, seconds] = parts.time.map(Number);
  const day = Number(parts.day);
  const month = MONTHS.indexOf(parts.month);
  const when = Date.UTC(parts.year, month, day, hours, minutes, seconds);
  const check = new Date(when);
  // 31 Feb or 25:00:00 is no date.
  if (check.getUTCDate() !== day || check.getUTCMonth() !== month || hours > 23 || minutes > 59 ||
      seconds > 60) {
    return null;
  }
  return when;
}

// Whether a GET or HEAD of a file with this weak ETag and modification time
// is answered 304 Not Modified, as RFC 9110 orders the conditions: an
// If-None-Match decides alone ("*" matches any file there is, a list
// matches when any of its tags is the file's by the weak comparison); only
// without one does an If-Modified-Since count, when it is a single valid
// date and the file was not modified after it (to the second, as
// Last-Modified says it).
function notModified(headers, etag, mtime) {
  const noneMatch = headers['if-none-match'];
  if (noneMatch !== undefined) {
    const tags = noneMatchTags(noneMatch);
    const own = etag.replace(/^W\//, '');
    return tags !== null && (tags[0] === '*' || tags.includes(own));
  }
  const modifiedSince = headers['if-modified-since'];
  if (modifiedSince === undefined) {
    return false;
  }
  const since = httpDate(modifiedSince.trim());
  return since !== null && Math.floor(mtime.getTime() / 1000) * 1000 <= since;
}

// Answers one GET or HEAD from root.
async function answer(root, request, response) {
  const names = requestedNames(request.url);
  if (!names) {
    notFound(response);
    return;
  }
  const name = names.join('/');
  const accepted = acceptedEncodings(request.headers['accept-encoding']);
  const candidates = ENCODINGS
    .filter(([token]) => accepted.has(token))
    .map(([encoding, suffix]) => ({ name: name + suffix, encoding }))
    .concat([{ name, encoding: null }]);
  const found = await openFirstServable(root, candidates);
  if (!found) {
    notFound(response);
    return;
  }
  const { handle, stats, encoding } = found;
  const etag = `W/"${stats.size}-${stats.mtime.getTime()}"`;
  const headers = {
    'Content-Type': TYPES[path.extname(name)] ?? 'application/octet-stream',
    'Last-Modified': stats.mtime.toUTCString(),
    ETag: etag,
    Vary: 'Accept-Encoding',
    'Cache-Control': HASHED.test(name) ? `public, max-age=${YEAR}, immutable` : 'no-cache',
    'X-Content-Type-Options': 'nosniff',
  };
  if (encoding) {
    headers['Content-Encoding'] = encoding;
  }
  if (notModified(request.headers, etag, stats.mtime)) {
    await handle.close();
    response.writeHead(304, headers).end();
    return;
  }
  response.writeHead(200, { ...headers, 'Content-Length': stats.size });
  sendBody(request, response, handle, stats.size);
}

// Ends a request that failed: 500 (a missing file was already a 404); a
// response already under way is cut off.
function fail(response) {
  if (response.headersSent) {
    response.destroy();
    return;
  }
  response.writeHead(500, { 'Content-Type': 'text/plain' }).end('cannot read the file\n');
}

// Starts serving root on 127.0.0.1:port (0 for any free port). Resolves to
// the server and the page's address.
export function serveStudio(root, port) {
  const realRoot = fs.realpathSync(root);
  const server = http.createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    answer(realRoot, request, response).catch(() => fail(response));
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
