// Paths and programs the studio's tests share: the repository, the built
// modules and site, and the native lumivex-host with the plug-in beside it.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadLumivex } from '../app/lumivex.js';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WASM_BUILD = path.resolve(ROOT, process.env.LUMIVEX_WASM_BUILD ?? 'build/wasm');
export const SITE = path.resolve(ROOT, process.env.LUMIVEX_STUDIO_SITE ?? 'build/studio');
export const NATIVE_BUILD = path.resolve(ROOT, process.env.LUMIVEX_NATIVE_BUILD ?? 'build/gcc');

// The test module (the page's module and the golden digest) under Node.
export async function loadTestModule() {
  const { default: create } = await import(path.join(WASM_BUILD, 'studio-test.mjs'));
  const lumivex = await loadLumivex(create, fs.readFileSync(path.join(WASM_BUILD, 'studio-test.wasm')));
  const { module } = lumivex;
  // The golden digest of the record PluginExecKV7 fills for a settings file
  // of bytes on a record whose every byte is fill.
  lumivex.recordDigest = (bytes, fill) => {
    const settings = module._malloc(Math.max(bytes.length, 1));
    try {
      module.HEAPU8.set(bytes, settings);
      const at = module._studio_test_record_digest(settings, bytes.length, fill);
      return new TextDecoder().decode(module.HEAPU8.subarray(at, module.HEAPU8.indexOf(0, at)));
    } finally {
      module._free(settings);
    }
  };
  return lumivex;
}

// lumivex-host of the native build, which loads the native lumivex.so.
export function nativeHost() {
  const host = path.join(NATIVE_BUILD, 'lumivex-host');
  if (!fs.existsSync(host) || !fs.existsSync(path.join(NATIVE_BUILD, 'lumivex.so'))) {
    throw new Error(`${host} and lumivex.so beside it are needed: build them with ` +
      '"cmake --workflow --preset gcc" (or set LUMIVEX_NATIVE_BUILD)');
  }
  return host;
}

// What the native host makes of a settings file: its --explain lines and its
// exports, as bytes (mtl: the material file written beside the OBJ file). A
// shape without a face with area has no mesh exports (the host refuses them,
// exit 5): then the JSON alone, and why in nothingToExport.
export function runNative(settingsFile) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'lumivex-native-'));
  try {
    const files = {
      obj: 'shape.obj', ply: 'shape.ply', stl: 'shape.stl', glb: 'shape.glb', json: 'shape.json',
      '3mf': 'shape.3mf',
    };
    const args = [settingsFile, '--explain', '--quiet'];
    for (const [format, name] of Object.entries(files)) {
      args.push(`--${format}`, path.join(out, name));
    }
    const run = spawnSync(nativeHost(), args, { encoding: 'utf8' });
    if (run.status === 5) {
      const json = path.join(out, files.json);
      const explainText = execFileSync(nativeHost(), [settingsFile, '--explain', '--quiet', '--json', json],
        { encoding: 'utf8' });
      return { explainText, exports: { json: fs.readFileSync(json) }, nothingToExport: run.stderr };
    }
    if (run.status !== 0) {
      throw new Error(`lumivex-host ${settingsFile} exited with ${run.status}: ${run.stderr}`);
    }
    const exports = Object.fromEntries(Object.entries({ ...files, mtl: 'shape.mtl' }).map(
      ([format, name]) => [format, fs.readFileSync(path.join(out, name))]));
    return { explainText: run.stdout, exports };
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
}

// The native host's summary of a run on a settings file: its "name: value"
// lines by name, the notes (one "note:" line each) as a list, and the
// mistakes it finds in the file (its warnings that name the file) as a list.
export function nativeSummary(settingsFile) {
  const summary = { notes: [], mistakes: [] };
  const run = spawnSync(nativeHost(), [settingsFile], { encoding: 'utf8' });
  if (run.status !== 0) {
    throw new Error(`lumivex-host ${settingsFile} exited with ${run.status}: ${run.stderr}`);
  }
  for (const line of run.stdout.split('\n')) {
    const match = /^([a-z -]+):\s+(.*)$/.exec(line);
    if (match?.[1] === 'note') {
      summary.notes.push(match[2]);
    } else if (match) {
      summary[match[1]] = match[2];
    }
  }
  const mistake = `lumivex-host: warning: ${settingsFile}: `;
  summary.mistakes = run.stderr.split('\n').filter((line) => line.startsWith(mistake))
    .map((line) => line.slice(mistake.length));
  return summary;
}
