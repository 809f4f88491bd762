// The plug-in in WebAssembly, as the page and the tests use it: settings bytes
// in; the record, the mesh, the explanations and the exports out. Everything
// here is computed by the module (web/src/studio_binding.cpp); this file only
// moves bytes across.

const utf8 = new TextDecoder();
const encoder = new TextEncoder();

// The bytes of a settings file holding text: plain when it is ASCII; else
// UTF-8 behind a byte-order mark, so that the plug-in reads the characters
// that were typed (without the mark it reads single-byte code page 1252).
export function settingsBytes(text) {
  const bytes = encoder.encode(text);
  if (bytes.every((b) => b < 0x80)) {
    return bytes;
  }
  const marked = new Uint8Array(bytes.length + 3);
  marked.set([0xef, 0xbb, 0xbf]);
  marked.set(bytes, 3);
  return marked;
}

export class Lumivex {
  // module: an instance made by the module factory (createStudioModule).
  constructor(module) {
    this.module = module;
    this.about = JSON.parse(this.#string(module._studio_about()));
  }

  // Runs the plug-in on the settings file bytes (a Uint8Array), on a record
  // as lumivex-host hands it over (zeros, group numbers -1), or on one whose
  // every byte is fill when fill is given. Returns the report (see
  // studio_report), the grid points (Float64Array, x y z row by row) and the
  // triangles (Int32Array, three point indexes and the group number of the
  // face's unit each, -1 for none), all copied out of the module.
  run(bytes, { fill = -1 } = {}) {
    const m = this.module;
    const at = m._malloc(Math.max(bytes.length, 1));
    try {
      m.HEAPU8.set(bytes, at);
      if (m._studio_run(at, bytes.length, fill) !== 1) {
        throw new Error('the settings could not be written to the module\'s file system');
      }
    } finally {
      m._free(at);
    }
    const points = new Float64Array(
      m.HEAPF64.buffer, m._studio_points(), m._studio_point_count() * 3).slice();
    const triangles = new Int32Array(
      m.HEAP32.buffer, m._studio_triangles(), m._studio_triangle_count() * 4).slice();
    // Each face as four corners (the fourth -1 for a triangle) and its unit.
    const faceCount = triangles.length / 8;
    const corners = new Int32Array(faceCount * 4);
    const faceUnits = new Int32Array(faceCount);
    for (let f = 0; f < faceCount; ++f) {
      corners.set([triangles[f * 8], triangles[f * 8 + 1], triangles[f * 8 + 2], triangles[f * 8 + 6]], f * 4);
      faceUnits[f] = triangles[f * 8 + 3];
    }
    return { report: JSON.parse(this.#string(m._studio_report())), points, triangles, corners, faceUnits };
  }

  // Runs the plug-in on settings file bytes as run() does and returns only
  // the number of faces with area it drew.
  faces(bytes) {
    const m = this.module;
    const at = m._malloc(Math.max(bytes.length, 1));
    try {
      m.HEAPU8.set(bytes, at);
      if (m._studio_run(at, bytes.length, -1) !== 1) {
        throw new Error('the settings could not be written to the module\'s file system');
      }
    } finally {
      m._free(at);
    }
    return m._studio_triangle_count() / 2;
  }

  // The latest run's record as a view into the module's memory: valid until
  // the next call into the module.
  record() {
    const m = this.module;
    return new Uint8Array(m.HEAPU8.buffer, m._studio_record(), m._studio_record_size());
  }

  // The output format named name of the module's table (about.formats:
  // media type, extension, the format written beside it), or undefined.
  format(name) {
    return this.about.formats.find((format) => format.name === name);
  }

  // The print options lumivex-host takes (about.printOptions: name,
  // lumivex-host's option, kind "real" or "whole", min, max, default or
  // null for none, unit, meaning).
  get printOptions() {
    return this.about.printOptions;
  }

  // lumivex-host's words on each print option of print (an object from an
  // option's name to its text) that it would refuse, in the options' order:
  // [] when it takes them all. Options not in print, or "", are not given.
  checkPrint(print) {
    const refused = [];
    for (const option of this.printOptions) {
      const text = print[option.name];
      if (text !== undefined && text !== '') {
        const why = this.#call('_studio_print_check', [option.name, text]);
        if (why !== '') {
          refused.push({ name: option.name, why });
        }
      }
    }
    return refused;
  }

  // The latest run's mesh in one of about.formats, written by lumivex-host's
  // own writers, with the print options print (as checkPrint takes them;
  // each must be taken) as lumivex-host applies them; an OBJ file's
  // "mtllib" line names materialFile.
  exportMesh(format, { materialFile = 'shape.mtl', print = {} } = {}) {
    const m = this.module;
    if (this.format(format) === undefined) {
      throw new Error(`no export format ${format}`);
    }
    const refused = this.checkPrint(print);
    if (refused.length > 0) {
      throw new Error(refused.map((r) => r.why).join('; '));
    }
    const given = (name) => (print[name] === undefined || print[name] === '' ? 0 : Number(print[name]));
    const texts = [format, materialFile].map((text) => encoder.encode(`${text}\0`));
    const at = texts.map((bytes) => m._malloc(bytes.length));
    let size;
    try {
      texts.forEach((bytes, i) => m.HEAPU8.set(bytes, at[i]));
      size = m._studio_export(at[0], at[1], given('thickness'), given('print-size'), given('filaments'),
        given('base'));
    } finally {
      at.forEach((address) => m._free(address));
    }
    if (size < 0) {
      throw new Error(this.#string(m._studio_export_error()));
    }
    return new Uint8Array(m.HEAPU8.buffer, m._studio_export_data(), size).slice();
  }

  // The text the module's function name returns for the texts args.
  #call(name, args) {
    const m = this.module;
    const texts = args.map((text) => encoder.encode(`${text}\0`));
    const at = texts.map((bytes) => m._malloc(bytes.length));
    try {
      texts.forEach((bytes, i) => m.HEAPU8.set(bytes, at[i]));
      return this.#string(m[name](...at));
    } finally {
      at.forEach((address) => m._free(address));
    }
  }

  // The NUL-terminated UTF-8 text at address at of the module's memory.
  #string(at) {
    const heap = this.module.HEAPU8;
    return utf8.decode(heap.subarray(at, heap.indexOf(0, at)));
  }
}

// Loads the module through its factory; wasmBinary (bytes) where the module
// cannot fetch its .wasm itself, as under Node.
export async function loadLumivex(createModule, wasmBinary) {
  const module = await createModule(wasmBinary ? { wasmBinary } : {});
  return new Lumivex(module);
}
