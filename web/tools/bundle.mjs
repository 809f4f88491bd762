// Builds the studio's site from the page (web/app) and the WebAssembly module
// (build/wasm): the page's code with the parts of three.js it uses and the
// module's tables (its about-JSON, asked of the module), bundled and minified
// by esbuild into one file, its style sheet, and the module's
// .wasm, each named after a hash of its content (so that a server may let
// browsers keep them for good); index.html names them and asks for the .wasm
// at once. Every text file and the .wasm get a gzip and a brotli copy beside
// them for the server to send as they are.
// A site being served may be rebuilt: each file is written aside under a
// dotted name (never served) and renamed into place whole, the hashed files
// and their copies before the index.html that names them, and only then are
// the files of the former build removed. No request can meet a file half
// written, nor a page naming a file not yet there.
//   node web/tools/bundle.mjs WASM_BUILD SITE
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import * as esbuild from 'esbuild';
import { loadLumivex } from '../app/lumivex.js';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const [wasmBuild, site] = process.argv.slice(2).map((p) => path.resolve(p));
if (!wasmBuild || !site) {
  console.error('usage: node web/tools/bundle.mjs WASM_BUILD SITE');
  process.exit(2);
}

fs.mkdirSync(site, { recursive: true });

// Every file of this build, by name, as its bytes.
const files = new Map();

// Writes the file name of the site whole: aside first, then renamed over
// whatever the name held.
function writeInPlace(name, bytes) {
  const aside = path.join(site, `.${name}.${process.pid}.part`);
  const fd = fs.openSync(aside, 'w');
  try {
    fs.writeFileSync(fd, bytes);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(aside, path.join(site, name));
}

// The module's .wasm under its hash (esbuild's style: 8 capitals and digits).
const wasmBytes = fs.readFileSync(path.join(wasmBuild, 'studio.wasm'));
const wasmHash = crypto.createHash('sha256').update(wasmBytes).digest('hex').slice(0, 8).toUpperCase();
const wasmName = `studio-${wasmHash}.wasm`;
files.set(wasmName, wasmBytes);

// The module's tables (Lumivex.about: its settings, formats and print options), asked of
// the module itself, for the page to build its controls from before the
// module has loaded.
const { default: createModule } = await import(path.join(wasmBuild, 'studio.mjs'));
const about = (await loadLumivex(createModule, wasmBytes)).about;
const aboutFile = path.join(wasmBuild, 'studio-about.json');
fs.writeFileSync(aboutFile, JSON.stringify(about));

// The page's code: ./studio.mjs is the module's loader from the build, and
// ./studio-about.json the tables written above.
const moduleLoader = {
  name: 'studio-module',
  setup(build) {
    build.onResolve({ filter: /^\.\/studio\.mjs$/ }, () => ({ path: path.join(wasmBuild, 'studio.mjs') }));
    build.onResolve({ filter: /^\.\/studio-about\.json$/ }, () => ({ path: aboutFile }));
  },
};
const result = await esbuild.build({
  entryPoints: [path.join(web, 'app', 'main.js'), path.join(web, 'app', 'studio.css')],
  bundle: true,
  minify: true,
  format: 'esm',
  target: ['es2022'],
  entryNames: '[name]-[hash]',
  outdir: site,
  write: false,
  metafile: true,
  legalComments: 'eof',
  plugins: [moduleLoader],
  logLevel: 'warning',
});
const outputs = Object.entries(result.metafile.outputs);
const named = (entry) => path.basename(outputs.find(([, o]) => o.entryPoint?.endsWith(entry))[0]);
for (const file of result.outputFiles) {
  files.set(path.basename(file.path), Buffer.from(file.contents));
}
const script = named('app/main.js');
const style = named('app/studio.css');

// index.html names the hashed files and has the browser fetch the .wasm
// beside the script (the page's code takes it from the preload link).
let html = fs.readFileSync(path.join(web, 'app', 'index.html'), 'utf8');
const replace = (from, to) => {
  if (!html.includes(from)) {
    throw new Error(`web/app/index.html no longer holds ${from}`);
  }
  html = html.replace(from, to);
};
replace('href="./studio.css"', `href="./${style}"`);
replace('<script type="module" src="./main.js"',
  `<link rel="preload" href="./${wasmName}" as="fetch" type="application/wasm" crossorigin>\n  ` +
  `<script type="module" src="./${script}"`);
files.set('three-LICENSE.txt', fs.readFileSync(path.join(web, 'node_modules', 'three', 'LICENSE')));

// The compressed copies.
for (const [name, bytes] of [...files]) {
  if (!/\.(js|css|wasm|txt)$/.test(name)) {
    continue;
  }
  files.set(`${name}.gz`, zlib.gzipSync(bytes, { level: 9 }));
  files.set(`${name}.br`, zlib.brotliCompressSync(bytes, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }));
}
const page = Buffer.from(html);
const pageFiles = new Map([
  ['index.html.gz', zlib.gzipSync(page, { level: 9 })],
  ['index.html.br', zlib.brotliCompressSync(page, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: page.length },
  })],
  ['index.html', page],
]);

// The files the page names, then the page, then away with the former build's.
for (const [name, bytes] of [...files, ...pageFiles]) {
  writeInPlace(name, bytes);
}
for (const name of fs.readdirSync(site)) {
  if (!files.has(name) && !pageFiles.has(name)) {
    fs.rmSync(path.join(site, name), { recursive: true, force: true });
  }
}
const sizes = [...files, ...pageFiles].filter(([n]) => n.endsWith('.br'))
  .map(([n, bytes]) => `${n.slice(0, -3)} ${(bytes.length / 1024).toFixed(0)} KiB`);
console.log(`site in ${path.relative(process.cwd(), site) || '.'} (brotli): ${sizes.join(', ')}`);
