// The plug-in in WebAssembly, as the page and the tests use it: settings bytes
// in; the shape, the explanations and the exports out. Everything here is
// computed by the module through the shape library's one C interface
// (include/lumivex/shape.h; a few more functions in web/src/studio_binding.h
// give what it does not); this file only moves bytes across, reading the
// interface's records where the module says their members lie.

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

// The text of settings bytes as settingsBytes makes them: UTF-8, a leading
// byte-order mark taken off.
export function settingsTextOf(bytes) {
  const marked = bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
  return utf8.decode(marked ? bytes.subarray(3) : bytes);
}

// The interface's kinds of setting, as the page names their controls, and of
// print option.
const SETTING_KINDS = ['preset', 'bounded', 'switch'];
const OPTION_KINDS = ['real', 'whole', 'switch'];
const LUMIVEX_OK = 0;

// A call of the interface that failed: its code and message.
export class LumivexError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'LumivexError';
    this.code = code;
  }
}

export class Lumivex {
  // module: an instance made by the module factory (createStudioModule).
  constructor(module) {
    this.module = module;
    const extras = JSON.parse(this.#string(module._studio_extras()));
    this.layout = extras.layout;
    this.exec = module._studio_plugin_exec();
    this.shape = 0; // the latest run's lumivex_shape
    this.about = this.#about(extras);
  }

  // The tables the page builds its controls and downloads from: the
  // settings (key, kind, title, meaning, accepted range, default, min, max,
  // the largest value that can still make a shape), the layout presets, the
  // output formats the module writes (name, label, media type, extension,
  // the format written beside it, whether a file of it needs a face), the
  // print options, and the rest of studio_extras.
  #about(extras) {
    const m = this.module;
    const { setting, preset, format } = this.layout;
    const settings = [];
    for (let i = 0; i < m._lumivex_setting_count(); ++i) {
      const at = this.#record(setting.size, (out) => m._lumivex_setting_at(this.#result(), i, out));
      const key = this.#text(at, setting.key);
      settings.push({
        key,
        kind: SETTING_KINDS[this.#int(at, setting.kind)],
        title: this.#text(at, setting.title),
        meaning: this.#text(at, setting.meaning),
        accepted: extras.accepted[key],
        default: this.#int(at, setting.default_value),
        min: this.#int(at, setting.min),
        max: this.#int(at, setting.max),
        usefulMax: this.#int(at, setting.useful_max),
      });
    }
    const presets = [];
    for (let type = 0; type < m._lumivex_preset_count(); ++type) {
      const at = this.#record(preset.size, (out) => m._lumivex_preset_at(this.#result(), type, out));
      presets.push({
        type,
        units: this.#int(at, preset.units),
        radius: m.HEAPF64[(at + preset.radius) / 8],
        where: this.#text(at, preset.where),
      });
    }
    const formats = [];
    for (let i = 0; i < m._lumivex_format_count(); ++i) {
      const at = this.#record(format.size, (out) => m._lumivex_format_at(this.#result(), i, out));
      const name = this.#text(at, format.name);
      // The files made of the mesh; the picture the page draws itself.
      if (this.#int(at, format.mesh) !== 0) {
        formats.push({
          name,
          label: this.#text(at, format.label),
          mediaType: this.#text(at, format.media_type),
          extension: this.#text(at, format.extension),
          companion: this.#text(at, format.companion),
          needsFaces: extras.needsFaces[name],
        });
      }
    }
    // The print options that shape a file the page downloads (the picture's
    // it draws itself): name, lumivex-host's option, kind, min, max, default
    // (null where defaultWords says it: "one per unit", "none"), unit,
    // meaning and lumivex-host's --help line.
    const printOptions = [];
    const downloads = new Set(formats.map((f) => f.name));
    const o = this.layout.printOption;
    for (let i = 0; i < m._lumivex_print_option_count(); ++i) {
      const at = this.#record(o.size, (out) => m._lumivex_print_option_at(this.#result(), i, out));
      const name = this.#text(at, o.name);
      if (!extras.printShapes[name]?.some((format) => downloads.has(format))) {
        continue;
      }
      const defaultWords = this.#text(at, o.default_words);
      printOptions.push({
        name,
        option: this.#text(at, o.option),
        kind: OPTION_KINDS[this.#int(at, o.kind)],
        min: m.HEAPF64[(at + o.min) / 8],
        max: m.HEAPF64[(at + o.max) / 8],
        default: defaultWords === '' ? m.HEAPF64[(at + o.default_value) / 8] : null,
        defaultWords,
        unit: this.#text(at, o.unit),
        meaning: this.#text(at, o.meaning),
        help: this.#text(at, o.help),
      });
    }
    // The colour of faces no unit took, as a run without settings gives it.
    const empty = this.#run(new Uint8Array());
    const noUnitColour = Array.from(
      m.HEAPF64.subarray((empty + this.layout.shape.no_unit_colour) / 8, (empty + this.layout.shape.no_unit_colour) / 8 + 3));
    m._lumivex_shape_free(empty);
    const { accepted, needsFaces, layout, printShapes, ...rest } = extras;
    return { ...rest, settings, presets, formats, printOptions, noUnitColour };
  }

  // Runs the plug-in on the settings file bytes (a Uint8Array) as
  // lumivex-host does, and keeps the shape for exportMesh. Returns the report
  // (each key explained, the units with their faces and colours, the units
  // wanted, faces, bounding box, notes, mistakes), the points (Float64Array,
  // x y z) and the faces: corners (Int32Array, four point indexes a face,
  // the fourth -1 for a triangle) and faceUnits (Int32Array, each face's
  // group number, -1 for none), all copied out of the module.
  run(bytes) {
    const m = this.module;
    const shape = this.#run(bytes);
    if (this.shape) {
      m._lumivex_shape_free(this.shape);
    }
    this.shape = shape;
    const s = this.layout.shape;
    const int = (member) => this.#int(shape, s[member]);
    const ints = (member, count) => {
      const at = m.HEAPU32[(shape + s[member]) / 4] / 4;
      return m.HEAP32.slice(at, at + count);
    };
    const doubles = (member, count) => {
      const at = m.HEAPU32[(shape + s[member]) / 4] / 8;
      return m.HEAPF64.slice(at, at + count);
    };
    const points = doubles('points', int('point_count') * 3);
    const corners = ints('corners', int('face_count') * 4);
    const faceUnits = ints('face_units', int('face_count'));
    const unitCount = int('unit_count');
    const groups = ints('units', unitCount);
    const unitFaces = ints('unit_faces', unitCount);
    const colours = doubles('unit_colours', unitCount * 3);
    const units = Array.from(groups, (group, i) => {
      const colour = Array.from(colours.subarray(i * 3, i * 3 + 3));
      // The legend's 8-bit swatch, rounded as lumivex-host's legend rounds.
      const swatch = colour.map((c) => Math.min(255, Math.max(0, Math.round(c * 255))));
      return { group, faces: unitFaces[i], colour, swatch };
    });
    const lines = (member) => this.#text(shape, s[member]).split('\n').filter((line) => line !== '');
    let bounds = null;
    if (points.length > 0) {
      const min = [Infinity, Infinity, Infinity];
      const max = [-Infinity, -Infinity, -Infinity];
      for (let i = 0; i < points.length; i += 3) {
        for (let k = 0; k < 3; ++k) {
          min[k] = Math.min(min[k], points[i + k]);
          max[k] = Math.max(max[k], points[i + k]);
        }
      }
      bounds = { min, max };
    }
    const report = {
      ...this.#explain(bytes),
      units,
      unitsWanted: int('units_wanted'),
      faces: int('face_count'),
      bounds,
      notes: lines('notes'),
      mistakes: lines('warning'),
    };
    return { report, points, corners, faceUnits };
  }

  // Runs the plug-in on settings file bytes as run() does and returns only
  // the number of faces with area it drew; the shape run() kept stays.
  faces(bytes) {
    const shape = this.#run(bytes);
    const faces = this.#int(shape, this.layout.shape.face_count);
    this.module._lumivex_shape_free(shape);
    return faces;
  }

  // The output format named name of the module's table (about.formats:
  // media type, extension, the format written beside it), or undefined.
  format(name) {
    return this.about.formats.find((format) => format.name === name);
  }

  // The print options lumivex-host takes (about.printOptions).
  get printOptions() {
    return this.about.printOptions;
  }

  // lumivex-host's words on each print option of print (an object from an
  // option's name to its text) that it would refuse, read as its command
  // line reads them, in the options' order: [] when it takes them all.
  // Options not in print, or "", are not given.
  checkPrint(print) {
    const refused = [];
    for (const option of this.printOptions) {
      const text = print[option.name];
      if (text !== undefined && text !== '') {
        const why = this.#withTexts([option.name, text],
          ([name, value]) => this.#string(this.module._studio_print_check(name, value)));
        if (why !== '') {
          refused.push({ name: option.name, why });
        }
      }
    }
    return refused;
  }

  // The latest run's file in format, one of about.formats, as lumivex-host
  // writes it under the name fileName (an OBJ file names its material file
  // after it) with the print options print (as checkPrint takes them; each
  // must be taken): lumivex_shape_export.
  exportMesh(format, { fileName = null, print = {} } = {}) {
    const m = this.module;
    const refused = this.checkPrint(print);
    if (refused.length > 0) {
      throw new Error(refused.map((r) => r.why).join('; '));
    }
    const o = this.layout.printOptions;
    const options = m._malloc(o.size);
    m.HEAPU8.fill(0, options, options + o.size);
    // Each option given into its field of lumivex_print_options (named as
    // the option, "print-size" in print_size): a whole number or a double.
    for (const option of this.printOptions) {
      const text = print[option.name];
      const field = o[option.name.replaceAll('-', '_')];
      if (text !== undefined && text !== '' && field !== undefined) {
        if (option.kind === 'real') {
          m.HEAPF64[(options + field) / 8] = Number(text);
        } else {
          m.HEAP32[(options + field) / 4] = Number(text);
        }
      }
    }
    try {
      return this.#withTexts([format, fileName ?? ''], ([name, file]) => this.#bytes((out) =>
        m._lumivex_shape_export(this.#result(), this.shape, name, fileName === null ? 0 : file, options, out)));
    } finally {
      m._free(options);
    }
  }

  // text (a settings file's text) with key set to value, exactly as the
  // plug-in reads it, every other character kept: lumivex_settings_set.
  setKey(text, key, value) {
    const m = this.module;
    const bytes = settingsBytes(text);
    const at = m._malloc(Math.max(bytes.length, 1));
    try {
      m.HEAPU8.set(bytes, at);
      return settingsTextOf(this.#withTexts([key, String(value)], ([k, v]) => this.#bytes((out) =>
        m._lumivex_settings_set(this.#result(), at, bytes.length, k, v, out))));
    } finally {
      m._free(at);
    }
  }

  // --- the module's memory ---

  // A lumivex_shape of a run on bytes (to be freed).
  #run(bytes) {
    const m = this.module;
    const at = m._malloc(Math.max(bytes.length, 1));
    const out = m._malloc(4);
    try {
      m.HEAPU8.set(bytes, at);
      this.#check(m._lumivex_shape_run_text(this.#result(), this.exec, at, bytes.length, 0, out));
      return m.HEAPU32[out / 4];
    } finally {
      m._free(at);
      m._free(out);
    }
  }

  // Each key explained, as lumivex-host --explain does (studio_explain).
  #explain(bytes) {
    const m = this.module;
    const at = m._malloc(Math.max(bytes.length, 1));
    try {
      m.HEAPU8.set(bytes, at);
      return JSON.parse(this.#string(m._studio_explain(at, bytes.length)));
    } finally {
      m._free(at);
    }
  }

  // The place for a call's lumivex_result (returned through memory the
  // caller gives): one, kept, read by #check right after the call.
  #result() {
    if (!this.resultAt) {
      this.resultAt = this.module._malloc(this.layout.result.size);
    }
    return this.resultAt;
  }

  // Throws the result of the call just made unless it is LUMIVEX_OK.
  #check() {
    const r = this.layout.result;
    const code = this.#int(this.resultAt, r.code);
    if (code !== LUMIVEX_OK) {
      throw new LumivexError(code, this.#text(this.resultAt, r.message));
    }
  }

  // A record of size bytes that call(address) fills (checked), copied into
  // a scratch place kept for such reads; its address.
  #record(size, call) {
    const m = this.module;
    if (!this.scratch || this.scratchSize < size) {
      this.scratch = m._malloc(Math.max(size, 256));
      this.scratchSize = Math.max(size, 256);
    }
    call(this.scratch);
    this.#check();
    return this.scratch;
  }

  // The bytes of a lumivex_bytes that call(out) makes (checked), copied out
  // and freed.
  #bytes(call) {
    const m = this.module;
    const out = m._malloc(4);
    try {
      call(out);
      this.#check();
      const made = m.HEAPU32[out / 4];
      const b = this.layout.bytes;
      const data = m.HEAPU32[(made + b.data) / 4];
      const size = m.HEAPU32[(made + b.size) / 4];
      const copy = m.HEAPU8.slice(data, data + size);
      m._lumivex_bytes_free(made);
      return copy;
    } finally {
      m._free(out);
    }
  }

  // call(addresses) with each of texts as a NUL-terminated UTF-8 text in the
  // module's memory, freed after.
  #withTexts(texts, call) {
    const m = this.module;
    const encoded = texts.map((text) => encoder.encode(`${text}\0`));
    const at = encoded.map((bytes) => m._malloc(bytes.length));
    try {
      encoded.forEach((bytes, i) => m.HEAPU8.set(bytes, at[i]));
      return call(at);
    } finally {
      at.forEach((address) => m._free(address));
    }
  }

  #int(record, offset) {
    return this.module.HEAP32[(record + offset) / 4];
  }

  // The text a record's member (a const char *) points at.
  #text(record, offset) {
    return this.#string(this.module.HEAPU32[(record + offset) / 4]);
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
