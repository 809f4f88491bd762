// The studio page: the settings text is the state, and it is the person's. An
// edit of the text runs the plug-in on it as it is; a control changes only its
// own key's line (through the text box's editing, so Ctrl+Z undoes it); a link
// opens its settings. The plug-in runs in WebAssembly; the controls, the
// explanations, the legend, the link and the picture show what that run gave.
// Until the module is ready the controls wait, disabled, and what is typed in
// the text box is kept and run once it is.
import createStudioModule from './studio.mjs';
import { Lumivex, settingsBytes } from './lumivex.js';
import {
  applyEdit, editBetween, linkTextsFromReport, onlyKeys, queryFromTexts, settingsText, textsFromQuery,
} from './settings-text.js';
import {
  loadPresets, presetName, presetsFile, readPresetsFile, savePresets, withoutPreset, withPreset,
} from './presets.js';
import { ShapeView, VIEWS } from './view.js';
// The module's tables (Lumivex.about: the settings, presets, formats and
// print options the interface describes), written when the page is built, so
// that the controls and a link's text are there before the module is.
import TABLES from './studio-about.json';

// The keys in the settings table's order, each set by the control of its
// kind: a list of the presets, a slider (with a number box where the key's
// range goes past the values that can still make a shape), or a check box.
const KEYS = TABLES.settings.map((setting) => setting.key);
const SECTION = TABLES.section;
const PRESET_KEY = TABLES.settings.find((setting) => setting.kind === 'preset')?.key;

const $ = (selector) => document.querySelector(selector);
const textArea = $('#ini');
const state = {
  result: null, revision: 0, typed: false, ready: false, preset: null, refused: [], linkedText: null,
  emptyText: new Map(), print: new Map(), refusedPrint: [],
};
let lumivex = null;
let about = null;

// --- loading ---

// The module and its .wasm (named by the page's preload link, so that it
// arrives with the page's code), or an error that says what could not be
// loaded.
async function loadModule() {
  const wasm = document.querySelector('link[rel="preload"][as="fetch"]')?.href ??
    new URL('studio.wasm', location.href).href;
  const name = new URL(wasm).pathname.split('/').pop();
  let failed;
  const failure = new Promise((resolve, reject) => { failed = reject; });
  const made = createStudioModule({
    locateFile: () => wasm,
    instantiateWasm(imports, receive) {
      fetch(wasm, { credentials: 'same-origin' })
        .then((response) => {
          if (!response.ok) {
            throw new Error(`the server answered ${response.status} ${response.statusText}`);
          }
          return WebAssembly.instantiateStreaming(response, imports);
        })
        .then(({ instance, module }) => receive(instance, module))
        .catch((error) => failed(new Error(`${name} could not be loaded: ${error.message ?? error}`)));
      return {};
    },
  });
  return new Lumivex(await Promise.race([made, failure]));
}

// The 3D view, or, where the browser cannot draw WebGL, a note and no picture.
function makeView(background) {
  try {
    return new ShapeView($('#view'), background);
  } catch (error) {
    const note = document.createElement('p');
    note.className = 'no-view';
    note.textContent = `This browser cannot draw the shape (${error.message}); ` +
      'everything else works, and the downloads hold the shape.';
    $('#view').replaceWith(note);
    $('#view-tools').hidden = true;
    return {
      shown: 0,
      show(points, corners, faceUnits, colours, revision) { this.shown = revision; },
      setFooting() {},
      setBounds() {},
      frame() {},
      setUnitVisible() {},
    };
  }
}

// --- controls ---

const controls = new Map(); // key -> { setup(setting), update(line) }

function inputElement(type, id, attributes) {
  const input = document.createElement(type);
  input.id = id;
  for (const [name, value] of Object.entries(attributes)) {
    input.setAttribute(name, value);
  }
  return input;
}

// A whole number as a text gives it: an optional sign and decimal digits.
const wholeNumber = (text) => (/^[+-]?[0-9]+$/.test(text) ? Number(text) : null);

// The frame of key's control: its label (title and hint), the key's name, a
// place for its inputs and a status line.
function controlFrame(key) {
  const box = document.createElement('div');
  box.className = 'control';
  const label = document.createElement('label');
  label.id = `${key}-label`;
  const title = document.createElement('span');
  title.textContent = key;
  const hint = document.createElement('small');
  label.append(title, hint);
  const keyName = document.createElement('code');
  keyName.className = 'key';
  keyName.textContent = key;
  const inputs = document.createElement('div');
  inputs.className = 'inputs';
  const status = document.createElement('p');
  status.className = 'status';
  status.id = `${key}-status`;
  box.append(label, keyName, inputs, status);
  // The table's words: the title (first letter raised) and the meaning.
  const describe = (setting) => {
    title.textContent = setting.title.charAt(0).toUpperCase() + setting.title.slice(1);
    // The meaning as every tool says it begins with the title: said once.
    const said = `${setting.title}: `;
    hint.textContent = setting.meaning.startsWith(said) ? setting.meaning.slice(said.length) : setting.meaning;
  };
  return { box, label, inputs, status, describe };
}

// The inputs of each kind of setting's control. Each appends its inputs to
// parts.inputs, points parts.label at the first, sends a chosen value to
// parts.set, and pushes what it does once the setting's range is known
// (parts.setups: setting) and when the key's line changes (parts.updates:
// the value shown, and whether it is out of range).
const CONTROL_INPUTS = {
  // A list of the layout presets, and an entry for a type that is none.
  preset(key, look, parts) {
    const select = inputElement('select', `${key}-select`, {});
    const other = new Option('', '');
    select.addEventListener('input', () => parts.set(Number(select.value)));
    parts.label.htmlFor = select.id;
    parts.inputs.append(select);
    parts.setups.push(() => {
      for (const preset of about.presets) {
        select.add(new Option(`${preset.type}: ${preset.units} unit${preset.units > 1 ? 's' : ''}, ` +
          `radius ${preset.radius}, ${preset.where}`, String(preset.type)));
      }
      select.add(other);
    });
    parts.updates.push((value) => {
      const known = about.presets.some((p) => p.type === value);
      other.hidden = known;
      other.value = known ? '' : String(value);
      other.textContent = known ? '' : `${value}: no such preset, no unit`;
      select.value = String(value);
    });
    numberInput(key, parts);
  },

  // A check box: 1 when checked, else 0.
  switch(key, look, parts) {
    const check = inputElement('input', `${key}-switch`, { type: 'checkbox' });
    check.addEventListener('input', () => parts.set(check.checked ? 1 : 0));
    parts.label.htmlFor = check.id;
    parts.inputs.append(check);
    parts.updates.push((value) => { check.checked = value !== 0; });
  },

  // A slider, with a number field (look.number) or else the value beside it.
  bounded(key, look, parts) {
    const range = inputElement('input', `${key}-range`, { type: 'range', step: 1 });
    range.addEventListener('input', () => parts.set(Number(range.value)));
    parts.label.htmlFor = range.id;
    parts.inputs.append(range);
    if (!look.number) {
      const output = inputElement('output', `${key}-output`, { for: range.id });
      parts.inputs.append(output);
      parts.updates.push((value, out) => {
        output.textContent = String(value);
        output.classList.toggle('out-of-range', out);
      });
    }
    parts.setups.push((setting) => {
      range.min = String(setting.min);
      range.max = String(Math.min(setting.max, setting.usefulMax));
    });
    parts.updates.push((value, out) => {
      range.value = String(value);
      range.setAttribute('aria-invalid', String(out));
    });
    if (look.number) {
      numberInput(key, parts);
    }
  },
};

// A number field for any whole number of the setting's range, marked while
// what is typed is none.
function numberInput(key, parts) {
  const number = inputElement('input', `${key}-number`, {
    type: 'number', step: 1, 'aria-labelledby': `${key}-label`,
  });
  number.addEventListener('input', () => {
    const value = wholeNumber(number.value.trim());
    const valid = value !== null && value >= Number(number.min) && value <= Number(number.max);
    number.setAttribute('aria-invalid', String(!valid));
    if (valid) {
      parts.set(value);
    }
  });
  parts.inputs.append(number);
  parts.setups.push((setting) => {
    number.min = String(setting.min);
    number.max = String(setting.max);
  });
  parts.updates.push((value, out) => {
    if (Number(number.value) !== value || number.value.trim() === '') {
      number.value = String(value);
    }
    number.setAttribute('aria-invalid', String(out));
  });
}

// The number a key's line stands for: its value, or the whole number written
// when that is out of range (shown, and marked).
function shownValue(line, setting) {
  const written = wholeNumber(line.text);
  const out = written !== null && (written < setting.min || written > setting.max);
  return { value: out ? written : line.value, out };
}

// A control for a setting of the table, built before the module is there;
// setup(setting) gives it its range once it is. Sliders span the values that
// can still make a shape; a number box beside one takes the key's whole range.
function makeControl({ key, kind, max, usefulMax }) {
  const look = { kind, number: max > usefulMax };
  const { box, label, inputs, status, describe } = controlFrame(key);
  const parts = { label, inputs, set: (value) => changeSetting(key, value), setups: [], updates: [] };
  CONTROL_INPUTS[look.kind](key, look, parts);
  let setting = null;
  controls.set(key, {
    setup(given) {
      setting = given;
      describe(given);
      parts.setups.forEach((s) => s(given));
    },
    update(line, empty) {
      const { value, out } = shownValue(line, setting);
      parts.updates.forEach((u) => u(value, out));
      box.classList.toggle('out-of-range', out);
      status.textContent = out ? `${value} is out of range (${setting.accepted}): ` +
        `the plug-in uses ${line.value}` : empty;
    },
  });
  return box;
}

$('#controls').append(...TABLES.settings.map(makeControl));

// A download button for each format of the table but those written only
// beside another (an OBJ's material file): the page's own words where
// index.html gives a button, else "Download" and the file's ending.
const companions = new Set(TABLES.formats.map((format) => format.companion));
for (const format of TABLES.formats) {
  if (!companions.has(format.name) && !$(`#download-${format.name}`)) {
    const button = inputElement('button', `download-${format.name}`, { type: 'button', 'data-wait': '' });
    button.disabled = true;
    button.textContent = `Download ${format.extension}`;
    $('.downloads').append(button);
  }
}

// A control moved: only its key's line changes, through the text box's own
// editing so that its undo history keeps the change.
function changeSetting(key, value) {
  if (!state.ready) {
    return;
  }
  const text = textArea.value;
  editText(editBetween(text, lumivex.setKey(text, key, String(value))));
}

// Replaces a range of the text box's text as typing would (undoable), and
// runs the plug-in on the result.
function editText(edit) {
  const wanted = applyEdit(textArea.value, edit);
  if (wanted === textArea.value) {
    return; // nothing changes, nothing to undo
  }
  const focused = document.activeElement;
  state.editing = true;
  // The editing command needs the text box focused; on a touch screen that
  // would bring up the keyboard at every control, so there the text changes
  // without an undo step.
  if (focused === textArea || !window.matchMedia('(pointer: coarse)').matches) {
    textArea.focus({ preventScroll: true });
    textArea.setSelectionRange(edit.start, edit.end);
    document.execCommand('insertText', false, edit.insert);
  }
  if (textArea.value !== wanted) {
    textArea.setRangeText(edit.insert, edit.start, edit.end, 'end');
  }
  state.editing = false;
  if (focused && focused !== textArea) {
    focused.focus({ preventScroll: true });
  }
  apply(textArea.value);
}

// For each slider, the positions at which nothing would be drawn, the other
// keys as they are: written beside the control before one gets there.
// Worked out a moment after the changes stop, a slider a task (a probe is a
// run per position); until then each control keeps what it said.
const PROBE_DELAY = 250; // ms
const SLIDERS = TABLES.settings.filter((setting) => setting.kind === 'bounded').map((s) => s.key);
function showEmptyPositions() {
  clearTimeout(state.probe);
  const revision = state.revision;
  const probe = (index) => {
    state.probe = setTimeout(() => {
      if (state.revision !== revision) {
        return;
      }
      probeEmptyPositions(SLIDERS[index]);
      if (index + 1 < SLIDERS.length) {
        probe(index + 1);
      } else {
        document.documentElement.dataset.probed = String(revision);
      }
    }, index === 0 ? PROBE_DELAY : 0);
  };
  probe(0);
}

function probeEmptyPositions(key) {
  const text = textArea.value;
  const range = $(`#${key}-range`);
  const empty = [];
  for (let v = Number(range.min); v <= Number(range.max); ++v) {
    if (lumivex.faces(settingsBytes(lumivex.setKey(text, key, String(v)))) === 0) {
      empty.push(v);
    }
  }
  // Where no position draws anything, the notes say why.
  const all = Number(range.max) - Number(range.min) + 1;
  state.emptyText.set(key, empty.length > 0 && empty.length < all ? `nothing is drawn at ${ranges(empty)}` : '');
  controls.get(key).update(state.result.report.explanations.find((line) => line.key === key),
    state.emptyText.get(key));
}

// "0-3, 7, 9-12"
function ranges(values) {
  const parts = [];
  for (let i = 0; i < values.length;) {
    let j = i;
    while (j + 1 < values.length && values[j + 1] === values[j] + 1) j += 1;
    parts.push(i === j ? `${values[i]}` : `${values[i]}\u2013${values[j]}`);
    i = j + 1;
  }
  return parts.join(', ');
}

// --- one run and everything it shows ---

function apply(text) {
  // The notes on a link's refused values tell of the text the link gave:
  // once the text is another, they are gone.
  if (text !== state.linkedText) {
    state.refused = [];
    state.refusedPrint = [];
  }
  const result = lumivex.run(settingsBytes(text));
  state.result = result;
  state.revision += 1;
  const { report } = result;
  const values = new Map(report.explanations.map((line) => [line.key, line.value]));

  for (const line of report.explanations) {
    controls.get(line.key)?.update(line, state.emptyText.get(line.key) ?? '');
  }
  showEmptyPositions();
  showExplanations(report);
  showDownloads(report);
  showLink(linkQuery());
  const framed = values.get(PRESET_KEY) !== state.preset;
  state.preset = values.get(PRESET_KEY);
  showShape(framed);
}

// The latest run's shape in the view: each unit in lumivex-host's colour for
// its group number, faces in columns no unit took in its colour for those;
// while the print options are open, each unit in its filament's colour and
// the footing under the shape. framed: framed afresh (a new layout).
function showShape(framed = false) {
  const { report, points, corners, faceUnits } = state.result;
  const printing = $('#print-options').open;
  const colours = new Map(report.units.map((unit) => [unit.group, unit.colour]));
  let footing = null;
  if (printing) {
    const print = takenPrint();
    for (const [group, colour] of filamentColours(report, print)) {
      colours.set(group, colour);
    }
    footing = footingBox(report, print);
  }
  view.setFooting(footing);
  showSummary(report); // the legend's swatches follow the filaments
  view.setBounds(footing && report.bounds ? {
    min: report.bounds.min.map((m, k) => Math.min(m, footing.min[k])),
    max: report.bounds.max.map((m, k) => Math.max(m, footing.max[k])),
  } : report.bounds);
  if (framed) {
    view.frame();
  }
  view.show(points, corners, faceUnits, (group) => colours.get(group) ?? about.noUnitColour,
    state.revision);
}

function showExplanations(report) {
  const body = $('#explanations tbody');
  body.replaceChildren(...report.explanations.map((line) => {
    const row = document.createElement('tr');
    row.className = line.why ? 'defaulted' : 'used';
    row.dataset.key = line.key;
    const why = [line.why && `default: ${line.why}`, line.note].filter(Boolean).join('; ');
    for (const cell of [line.key, line.text === '' ? '\u2014' : `"${line.text}"`, line.value, why]) {
      const td = document.createElement('td');
      td.textContent = String(cell);
      row.append(td);
    }
    return row;
  }));
  // lumivex-host's words on each mistake in the text (a key that is none, a
  // value not used, a section that looks like the one read; twenty at most,
  // then how many more): under the text box where they are typed, and over
  // the view, whose shape they change.
  for (const list of [$('#mistakes'), $('#view-mistakes')]) {
    list.hidden = report.mistakes.length === 0;
    list.replaceChildren(...report.mistakes.map((mistake) => {
      const item = document.createElement('li');
      item.textContent = mistake;
      return item;
    }));
  }
  $('#explain-text').textContent = report.explainText;
}

// Text from a link as lumivex-host shows text from input: its control
// characters written out C-style (\a to \r, \x1b and \xHH, \u0080 to \u009f).
const shownText = (text) => text.replace(/[\x00-\x1f\x7f-\x9f]/g, (c) => {
  const code = c.charCodeAt(0);
  if (code >= 0x07 && code <= 0x0d) return `\\${'abtnvfr'[code - 0x07]}`;
  return code >= 0x80 ? `\\u00${code.toString(16)}` : `\\x${code.toString(16).padStart(2, '0')}`;
});

const figure = (x) => String(Number(x.toPrecision(6)));
const point = (p) => `(${p.map(figure).join(', ')})`;

// lumivex-host's notes on what is missing, its legend (each unit's swatch
// and name as its picture shows them, a button that hides or shows the
// unit) and its summary.
function showSummary(report) {
  const notes = [...state.refused.map(([key, text]) => `the link's ${key}="${shownText(text)}" ` +
    'was refused: a link value is a whole number (digits, with a sign or not)'),
  ...state.refusedPrint.map(([name, text]) => `the link's ${name}="${shownText(text)}" ` +
    'was refused: a print option is a short number'), ...report.notes];
  const list = $('#notes');
  list.hidden = notes.length === 0;
  list.replaceChildren(...notes.map((note) => {
    const item = document.createElement('li');
    item.textContent = note;
    return item;
  }));
  // While the print options are open, each unit's swatch is its filament's.
  const filaments = $('#print-options').open ? filamentOf(report, takenPrint()) : new Map();
  $('#legend').replaceChildren(...report.units.map((unit) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    const hidden = view.hidden?.has(unit.group) ?? false;
    button.setAttribute('aria-pressed', String(!hidden));
    button.title = 'show or hide this unit';
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    const filament = filaments.get(unit.group);
    swatch.style.background = `rgb(${(filament?.unit ?? unit).swatch.join(' ')})`;
    button.append(swatch, `unit ${unit.group}${unit.faces === 0 ? ' (no faces)' : ''}` +
      `${filament ? ` \u00b7 filament ${filament.number}` : ''}`);
    button.addEventListener('click', () => {
      const shown = button.getAttribute('aria-pressed') !== 'true';
      button.setAttribute('aria-pressed', String(shown));
      view.setUnitVisible(unit.group, shown);
    });
    item.append(button);
    return item;
  }));
  const box = report.bounds ? `${point(report.bounds.min)} to ${point(report.bounds.max)}` : 'empty';
  const wanted = report.unitsWanted > 0 ? ` of ${report.unitsWanted}` : '';
  $('#summary').textContent = `units placed: ${report.units.length}${wanted}` +
    ` \u00b7 faces with area: ${report.faces} \u00b7 bounding box: ${box}`;
}

// Mesh downloads of no face would be empty files every reader refuses: the
// buttons wait, and say why.
function showDownloads(report) {
  const refused = printRefused();
  const reason = report.faces === 0 ? `No face is drawn, so there is no mesh to download` +
    `${report.notes.length > 0 ? ` (${report.notes[0]})` : ''}.` : refused.length > 0
    ? `lumivex-host refuses the print options: ${refused.map((r) => r.why).join('; ')}.` : '';
  for (const format of about.formats.filter((f) => f.needsFaces && $(`#download-${f.name}`))) {
    const button = $(`#download-${format.name}`);
    button.disabled = reason !== '';
    button.title = reason || (button.dataset.title ?? "");
  }
  const why = $('#downloads-why');
  why.hidden = reason === '';
  why.textContent = reason;
}

// --- print options ---

// The print options lumivex-host takes (thickness, print size, filaments,
// footing), each a labelled text field built from the module's description
// (name, range, default, unit, meaning), checked in lumivex-host's words.
const PRINT_OPTIONS = TABLES.printOptions;
const printFields = new Map(); // name -> { input, status }

// "print-size" -> "Print size"
const titleOf = (name) => name.charAt(0).toUpperCase() + name.slice(1).replaceAll('-', ' ');
const figureOf = (value) => String(value);

function makePrintOption(option) {
  const box = document.createElement('div');
  box.className = 'control print-option';
  const label = document.createElement('label');
  const input = inputElement('input', `print-${option.name}`, {
    type: 'text', inputmode: option.kind === 'whole' ? 'numeric' : 'decimal', autocomplete: 'off',
    spellcheck: 'false', maxlength: 32, placeholder: option.default === null ? option.defaultWords : figureOf(option.default),
    'aria-describedby': `print-${option.name}-status print-${option.name}-help`,
  });
  label.htmlFor = input.id;
  const title = document.createElement('span');
  title.textContent = `${titleOf(option.name)}${option.unit ? ` (${option.unit})` : ''}`;
  const help = document.createElement('small');
  help.id = `print-${option.name}-help`;
  const range = `${figureOf(option.min)} to ${figureOf(option.max)}${option.unit ? ` ${option.unit}` : ''}`;
  help.textContent = `${option.meaning}; from ${range}; ` +
    `${option.default === null ? option.defaultWords : figureOf(option.default)} when empty`;
  label.append(title, help);
  const name = document.createElement('code');
  name.className = 'key';
  name.textContent = option.option;
  const inputs = document.createElement('div');
  inputs.className = 'inputs';
  inputs.append(input);
  const status = document.createElement('p');
  status.className = 'status';
  status.id = `print-${option.name}-status`;
  status.setAttribute('role', 'status');
  box.append(label, name, inputs, status);
  input.addEventListener('input', () => {
    const text = input.value.trim();
    if (text === '') {
      state.print.delete(option.name);
    } else {
      state.print.set(option.name, text);
    }
    printChanged();
  });
  printFields.set(option.name, { input, status });
  return box;
}

$('#print-controls').append(...PRINT_OPTIONS.map(makePrintOption));

// The print options set and lumivex-host's words on those it refuses.
function printRefused() {
  return lumivex ? lumivex.checkPrint(currentPrint()) : [];
}

// The print options set that lumivex-host takes.
function takenPrint() {
  const refused = new Set(printRefused().map((r) => r.name));
  return Object.fromEntries([...state.print].filter(([name]) => !refused.has(name)));
}

// The fields show state.print, each marked with lumivex-host's words when
// refused.
function showPrint() {
  const refused = new Map(printRefused().map((r) => [r.name, r.why]));
  for (const [name, { input, status }] of printFields) {
    const text = state.print.get(name) ?? '';
    if (input.value.trim() !== text) {
      input.value = text;
    }
    input.setAttribute('aria-invalid', String(refused.has(name)));
    status.textContent = refused.get(name) ?? '';
    input.closest('.control').classList.toggle('out-of-range', refused.has(name));
  }
}

function printChanged() {
  showPrint();
  if (state.result) {
    showDownloads(state.result.report);
    showLink(linkQuery());
    showShape();
  }
}

// Each unit's colour while the print options are open: that of its
// filament, the colour of the unit printed first with it. Unit i (from 0,
// of the units with faces) prints with filament i mod N + 1 of N.
function filamentColours(report, print) {
  return [...filamentOf(report, print)].map(([group, { unit }]) => [group, unit.colour]);
}

// Each printed unit's filament: group -> { number (from 1), unit: the unit
// whose colour it has }.
function filamentOf(report, print) {
  const printed = report.units.filter((unit) => unit.faces > 0);
  const count = print.filaments === undefined ? printed.length : Number(print.filaments);
  return new Map(printed.map((unit, i) => [unit.group, { number: (i % count) + 1, unit: printed[i % count] }]));
}

// The footing's box in the shape's own lengths (the 3MF scales the shape so
// that its largest side is the print size), in the first unit's colour; null
// without one.
function footingBox(report, print) {
  if (print.base === undefined || !report.bounds) {
    return null;
  }
  const option = (name) => Number(print[name] ?? PRINT_OPTIONS.find((o) => o.name === name).default);
  const { min, max } = report.bounds;
  const side = Math.max(...max.map((m, k) => m - min[k]));
  const perMm = side > 0 ? side / option('print-size') : 1;
  const half = (option('thickness') / 2) * perMm;
  const reach = half + about.footingMargin * perMm;
  const colour = report.units.find((unit) => unit.faces > 0)?.colour ?? about.noUnitColour;
  return {
    min: [min[0] - reach, min[1] - reach, min[2] - half - Number(print.base) * perMm],
    max: [max[0] + reach, max[1] + reach, min[2] - half],
    colour,
  };
}

// The query of a link to the settings and print options shown: the keys'
// whole numbers, then each print option set, as typed.
function linkQuery() {
  const settings = queryFromTexts(about.settings.map((s) => s.key), linkTextsFromReport(state.result.report));
  const query = new URLSearchParams(settings);
  for (const option of PRINT_OPTIONS) {
    if (state.print.has(option.name)) {
      query.append(option.name, state.print.get(option.name));
    }
  }
  const text = query.toString();
  return text ? `?${text}` : '';
}

// The print options a link gives: its parameters named as the options, the
// first of each, as typed (what lumivex-host would refuse shows, marked).
// Text no field could hold (long, or with control characters) is refused.
function printFromQuery(search) {
  const print = new Map();
  const refused = [];
  for (const [name, text] of new URLSearchParams(search)) {
    if (!PRINT_OPTIONS.some((o) => o.name === name) || print.has(name) || refused.some(([n]) => n === name)) {
      continue;
    }
    if (text.length > 32 || /[\x00-\x1f\x7f-\x9f]/.test(text)) {
      refused.push([name, text]);
    } else if (text.trim() !== '') {
      print.set(name, text.trim());
    }
  }
  return { print, refused };
}

// --- text, downloads, link ---

// The address bar holds the link to the settings shown. Browsers refuse to
// change it too often, and a slider sends many changes a second: it follows
// at most every LINK_INTERVAL ms, and always ends at the latest settings.
const LINK_INTERVAL = 100;
const link = { query: null, timer: null, changed: -Infinity };

function showLink(query) {
  link.query = query;
  if (link.timer !== null) {
    return;
  }
  const change = () => {
    link.timer = null;
    link.changed = performance.now();
    history.replaceState(null, '', `${location.pathname}${link.query}`);
  };
  const wait = link.changed + LINK_INTERVAL - performance.now();
  if (wait <= 0) {
    change();
  } else {
    link.timer = setTimeout(change, wait);
  }
}

textArea.addEventListener('input', () => {
  state.typed = true;
  if (state.ready && !state.editing) {
    apply(textArea.value);
  }
});

function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = name;
  document.body.append(anchor);
  anchor.click();
  anchor.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// "lumivex-6-2-4-4-t": the values used, in the table's order, and for each
// switch that is on the first letter of its title ("twisted").
function fileStem() {
  const values = new Map(state.result.report.explanations.map((line) => [line.key, line.value]));
  const numbers = about.settings.filter((s) => s.kind !== 'switch').map((s) => values.get(s.key));
  const switches = about.settings.filter((s) => s.kind === 'switch' && values.get(s.key) !== 0)
    .map((s) => `-${s.title.charAt(0)}`);
  return `lumivex-${numbers.join('-')}${switches.join('')}`;
}

function wireButtons() {
  $('#download-ini').addEventListener('click', () =>
    download(`${fileStem()}.ini`, settingsBytes(textArea.value), 'text/plain'));
  // Each format of the module's table that has a button; a format written
  // beside another (an OBJ's material file) comes with it, named alike.
  for (const format of about.formats.filter((f) => $(`#download-${f.name}`))) {
    $(`#download-${format.name}`).addEventListener('click', () => {
      const stem = fileStem();
      const companion = lumivex.format(format.companion);
      const print = takenPrint();
      const fileName = `${stem}${format.extension}`;
      download(fileName, lumivex.exportMesh(format.name, { fileName, print }), format.mediaType);
      if (companion) {
        const companionName = `${stem}${companion.extension}`;
        download(companionName, lumivex.exportMesh(companion.name, { fileName: companionName, print }),
          companion.mediaType);
      }
    });
  }
  $('#reset').addEventListener('click', () => {
    const keys = about.settings.map((s) => s.key);
    if (!onlyKeys(textArea.value, about.section, keys) &&
        !window.confirm('The text holds more than the five keys (notes, other sections or lines). ' +
          'Replace all of it with the defaults? (Ctrl+Z in the text box brings it back.)')) {
      return;
    }
    editText({ start: 0, end: textArea.value.length, insert: defaultText() });
  });
  $('#copy-link').addEventListener('click', async () => {
    const said = $('#copy-said');
    try {
      await navigator.clipboard.writeText(`${location.origin}${location.pathname}${link.query}`);
      said.textContent = 'copied';
    } catch {
      said.textContent = 'select the address bar to copy the link';
    }
    setTimeout(() => { said.textContent = ''; }, 4000);
  });
  // The view's tools.
  $('#reset-view').addEventListener('click', () => view.frame());
  for (const name of ['front', 'top', 'side']) {
    $(`#view-${name}`).addEventListener('click', () => view.frame(VIEWS[name]));
  }
  $('#orthographic').addEventListener('input', (event) => view.setOrthographic(event.target.checked));
  const style = () => view.setStyle({ edges: $('#edges').checked, wireframe: $('#wireframe').checked });
  $('#edges').addEventListener('input', style);
  $('#wireframe').addEventListener('input', style);
  $('#save-picture').addEventListener('click', async () =>
    download(`${fileStem()}.png`, await view.picture(), 'image/png'));
}

// --- named presets ---

// The print options as set (option name -> text as typed), and a change of
// them from a preset; the print options' controls follow them.
function currentPrint() {
  return Object.fromEntries(state.print);
}

function setPrint(print) {
  state.print = new Map(Object.entries(print).filter(([, text]) => text !== ''));
  printChanged();
}

// The presets kept in this browser, in the list by name; the one named
// selected chosen in it.
const presets = { list: [] };

function showPresets(selected) {
  const list = $('#preset-list');
  const chosen = selected ?? list.value;
  list.replaceChildren(...presets.list.map((preset) => new Option(preset.name, preset.name)));
  if (presets.list.length === 0) {
    list.add(new Option('(none saved yet)', ''));
  }
  list.value = presets.list.some((p) => p.name === chosen) ? chosen : (presets.list[0]?.name ?? '');
  for (const id of ['#preset-load', '#preset-delete', '#preset-export']) {
    $(id).disabled = presets.list.length === 0;
  }
}

// Says what a preset action did (failed: in the colour of a warning).
function saidOfPresets(text, failed = false) {
  const said = $('#preset-said');
  said.textContent = text;
  said.classList.toggle('failed', failed);
}

// Keeps list as the presets, in the browser and in the page's list.
function keepPresets(list, selected) {
  const failed = savePresets(localStorage, list);
  if (failed) {
    saidOfPresets(failed, true);
    return false;
  }
  presets.list = list;
  showPresets(selected);
  return true;
}

function wirePresets() {
  presets.list = loadPresets(localStorage);
  showPresets();
  $('#preset-list').addEventListener('input', () => { $('#preset-name').value = $('#preset-list').value; });
  $('#preset-save').addEventListener('click', () => {
    const { name, error } = presetName($('#preset-name').value);
    if (error) {
      saidOfPresets(error, true);
      return;
    }
    if (presets.list.some((p) => p.name === name) &&
        !window.confirm(`A preset named "${name}" is saved already. Replace it?`)) {
      return;
    }
    const preset = { name, settings: textArea.value, print: currentPrint() };
    if (keepPresets(withPreset(presets.list, preset), name)) {
      saidOfPresets(`saved "${name}"`);
    }
  });
  $('#preset-load').addEventListener('click', () => {
    const preset = presets.list.find((p) => p.name === $('#preset-list').value);
    if (!preset) {
      return;
    }
    const keys = about.settings.map((s) => s.key);
    if (textArea.value !== preset.settings && !onlyKeys(textArea.value, about.section, keys) &&
        !window.confirm(`The text holds more than the five keys (notes, other sections or lines). ` +
          `Replace all of it with the preset "${preset.name}"? (Ctrl+Z in the text box brings it back.)`)) {
      return;
    }
    $('#preset-name').value = preset.name;
    setPrint(preset.print);
    editText({ start: 0, end: textArea.value.length, insert: preset.settings });
    apply(textArea.value); // the print options too, when the text was the same
    saidOfPresets(`loaded "${preset.name}"`);
  });
  $('#preset-delete').addEventListener('click', () => {
    const name = $('#preset-list').value;
    if (name === '' || !window.confirm(`Delete the preset "${name}"?`)) {
      return;
    }
    if (keepPresets(withoutPreset(presets.list, name))) {
      saidOfPresets(`deleted "${name}"`);
    }
  });
  $('#preset-export').addEventListener('click', () => {
    download('lumivex-presets.json', presetsFile(presets.list), 'application/json');
  });
  $('#preset-import').addEventListener('change', async (event) => {
    const [file] = event.target.files;
    event.target.value = ''; // the same file may be chosen again
    if (!file) {
      return;
    }
    const stem = file.name.replace(/\.[^.]*$/, '') || 'imported';
    const read = file.size > 4 * 1024 * 1024 ? { error: 'the file is larger than 4 MiB' }
      : readPresetsFile(await file.text(), stem);
    if (read.error) {
      saidOfPresets(`${file.name}: ${read.error}`, true);
      return;
    }
    let incoming = read.presets;
    const clashes = incoming.filter((p) => presets.list.some((kept) => kept.name === p.name));
    if (clashes.length > 0 && !window.confirm(`${clashes.length} preset${clashes.length > 1 ? 's' : ''} ` +
        `of ${file.name} ${clashes.length > 1 ? 'have names' : 'has a name'} saved already ` +
        `(${clashes.map((p) => `"${p.name}"`).join(', ')}). Replace ${clashes.length > 1 ? 'them' : 'it'}?`)) {
      incoming = incoming.filter((p) => !clashes.includes(p));
    }
    const list = incoming.reduce(withPreset, presets.list);
    if (keepPresets(list, incoming[0]?.name)) {
      const refused = read.refused.length > 0 ? `; left out: ${read.refused.join('; ')}` : '';
      saidOfPresets(`imported ${incoming.length} preset${incoming.length === 1 ? '' : 's'} from ` +
        `${file.name}${refused}`, read.refused.length > 0);
    }
  });
}

function defaultText() {
  return settingsText(about.section, about.settings.map((s) => s.key),
    new Map(about.settings.map((s) => [s.key, String(s.default)])));
}

// --- start ---

// A link with settings opens them as they were; values that are no whole
// number are refused, and said so.
const linked = textsFromQuery(KEYS, location.search);
state.refused = linked.refused;
const linkedPrint = printFromQuery(location.search);
state.print = linkedPrint.print;
state.refusedPrint = linkedPrint.refused;
if (state.print.size > 0 || state.refusedPrint.length > 0) {
  $('#print-options').open = true;
}
showPrint();
if (linked.texts.size > 0) {
  textArea.value = settingsText(SECTION, KEYS, linked.texts);
}
textArea.placeholder = 'The plug-in is loading; what you type here is kept and run once it is.';
// The module loads while the view gets its drawing ready (in a task of its
// own, once the module's request has gone out).
const loading = loadModule();
await new Promise((resolve) => { setTimeout(resolve, 0); });
const view = makeView([1, 1, 1]);
view.prepare?.();

try {
  lumivex = await loading;
} catch (error) {
  const plugin = $('#plugin');
  plugin.className = 'failed';
  plugin.setAttribute('role', 'alert');
  plugin.textContent = `The plug-in could not start: ${error.message}. The studio is served by ` +
    '"bash scripts/studio.sh" (it builds the module and the page, then serves them): start it ' +
    'and open the address it prints.';
  document.documentElement.dataset.failed = 'true';
}

if (lumivex) {
  about = lumivex.about;
  view.setBackground?.(about.background);
  for (const setting of about.settings) {
    controls.get(setting.key)?.setup(setting);
  }
  wireButtons();
  wirePresets();
  $('#print-options').addEventListener('toggle', () => {
    if (state.result) {
      showShape();
    }
  });
  $('#plugin').textContent =
    `plug-in ${about.name}, version ${about.version}: its own code, running in this page`;
  state.ready = true;
  // What was typed while loading wins; else the link's settings, or the
  // defaults.
  showPrint(); // checked, now that the module is there
  if (!state.typed && linked.texts.size === 0) {
    textArea.value = defaultText();
  }
  if (!state.typed) {
    state.linkedText = textArea.value; // the text the link gave, which its notes are about
  }
  for (const element of document.querySelectorAll('[data-wait]')) {
    element.disabled = false;
  }
  apply(textArea.value);
  document.documentElement.dataset.ready = 'true';
}

// For the browser tests: the state the page is in.
window.studio = {
  about,
  view,
  text: () => textArea.value,
  report: () => state.result.report,
  revision: () => state.revision,
  corners: () => Array.from(state.result.corners),
  faceUnits: () => Array.from(state.result.faceUnits),
  print: () => Object.fromEntries(state.print),
  points: () => Array.from(state.result.points),
  exportText: (format) => new TextDecoder().decode(lumivex.exportMesh(format)),
  ready: lumivex !== null,
};
