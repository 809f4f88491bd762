// The studio page: the settings text is the state. Every change - a control,
// an edit of the text, a link opened - becomes settings bytes that the
// plug-in runs on in WebAssembly; the controls, the explanations, the legend,
// the link and the picture then show what that run gave.
import createStudioModule from './studio.mjs';
import { exportFormats, loadLumivex, settingsBytes } from './lumivex.js';
import { queryFromTexts, settingsText, textsFromQuery, textsFromReport } from './settings-text.js';
import { ShapeView } from './view.js';

// How each key is set. Sliders span what can make a shape; the number boxes
// beside them take the key's whole accepted range.
const CONTROLS = {
  PanelType: { label: 'Layout preset', hint: 'how many units, where and how large', kind: 'preset' },
  PanelDimension: { label: 'Axis sets per unit', hint: 'rings around z, then x, then y', kind: 'range' },
  PanelCount: { label: 'Quads per axis set', hint: 'spread evenly over a full turn', kind: 'range', number: true },
  PanelHeight: { label: 'Column step', hint: 'grid columns from one quad edge to the next', kind: 'range', number: true },
  PanelTwisted: { label: 'Twisted', hint: 'each quad\'s lower edge turned one step', kind: 'switch' },
};

const lumivex = await loadLumivex(createStudioModule);
const { about } = lumivex;
const keys = about.settings.map((s) => s.key);
const $ = (selector) => document.querySelector(selector);
const textArea = $('#ini');
const view = makeView();
const state = { text: '', result: null, revision: 0 };

$('#plugin').textContent =
  `plug-in ${about.name}, version ${about.version}: its own code, running in this page`;

// The 3D view, or, where the browser cannot draw WebGL, a note and no picture.
function makeView() {
  try {
    return new ShapeView($('#view'), about.background);
  } catch (error) {
    const note = document.createElement('p');
    note.className = 'no-view';
    note.textContent = `This browser cannot draw the shape (${error.message}); ` +
      'everything else works, and the downloads hold the shape.';
    $('#view').replaceWith(note);
    return { shown: 0, show(points, triangles, colours, revision) { this.shown = revision; } };
  }
}

// --- controls ---

const controls = new Map(); // key -> { update(value) }

function sliderMax(setting) {
  if (setting.key === 'PanelCount') {
    return Math.min(setting.max, about.maxUnitQuads); // the most quads a unit can have
  }
  if (setting.key === 'PanelHeight') {
    // The largest step at which the smallest unit (one quad: 4 steps) fits.
    return Math.min(setting.max, Math.floor(about.columns / 4));
  }
  return setting.max;
}

function inputElement(type, id, attributes) {
  const input = document.createElement(type);
  input.id = id;
  for (const [name, value] of Object.entries(attributes)) {
    input.setAttribute(name, value);
  }
  return input;
}

function makeControl(setting) {
  const { key } = setting;
  const look = CONTROLS[key] ?? { label: key, hint: '', kind: 'number' };
  const box = document.createElement('div');
  box.className = 'control';
  const label = document.createElement('label');
  label.innerHTML = `${look.label}<small>${look.hint}</small>`;
  const keyName = document.createElement('code');
  keyName.className = 'key';
  keyName.textContent = key;
  const inputs = document.createElement('div');
  inputs.className = 'inputs';
  box.append(label, keyName, inputs);
  const set = (value) => changeSetting(key, value);
  const updates = [];

  if (look.kind === 'preset') {
    const select = inputElement('select', `${key}-select`, {});
    for (const preset of about.presets) {
      select.add(new Option(
        `${preset.type}: ${preset.units} unit${preset.units > 1 ? 's' : ''}, radius ${preset.radius}`,
        String(preset.type)));
    }
    const other = new Option('', '');
    select.add(other);
    select.addEventListener('input', () => set(Number(select.value)));
    label.htmlFor = select.id;
    inputs.append(select);
    updates.push((value) => {
      const known = about.presets.some((p) => p.type === value);
      other.hidden = known;
      other.value = known ? '' : String(value);
      other.textContent = known ? '' : `${value}: no such preset, no unit`;
      select.value = String(value);
    });
  } else if (look.kind === 'switch') {
    const check = inputElement('input', `${key}-switch`, { type: 'checkbox' });
    check.addEventListener('input', () => set(check.checked ? 1 : 0));
    label.htmlFor = check.id;
    inputs.append(check);
    updates.push((value) => { check.checked = value !== 0; });
  } else {
    const range = inputElement('input', `${key}-range`, {
      type: 'range', min: setting.min, max: sliderMax(setting), step: 1,
    });
    range.addEventListener('input', () => set(Number(range.value)));
    label.htmlFor = range.id;
    inputs.append(range);
    updates.push((value) => { range.value = String(value); });
  }
  if (look.kind === 'number' || look.number || look.kind === 'preset') {
    const number = inputElement('input', `${key}-number`, {
      type: 'number', min: setting.min, max: setting.max, step: 1, 'aria-label': `${key} value`,
    });
    number.addEventListener('input', () => {
      const text = number.value.trim();
      const value = Number(text);
      const valid = /^[+-]?\d+$/.test(text) && value >= setting.min && value <= setting.max;
      number.setAttribute('aria-invalid', String(!valid));
      if (valid) {
        set(value);
      }
    });
    inputs.append(number);
    updates.push((value) => {
      if (Number(number.value) !== value || number.value.trim() === '') {
        number.value = String(value);
      }
      number.setAttribute('aria-invalid', 'false');
    });
  }
  controls.set(key, { update: (value) => updates.forEach((u) => u(value)) });
  return box;
}

$('#controls').append(...about.settings.map(makeControl));

// A control moved: the text becomes the [Setup] section with what the
// plug-in found before and the key's new value.
function changeSetting(key, value) {
  const texts = textsFromReport(state.result.report);
  texts.set(key, String(value));
  apply(settingsText(about.section, keys, texts), 'control');
}

// --- one run and everything it shows ---

function apply(text, source) {
  state.text = text;
  const result = lumivex.run(settingsBytes(text));
  state.result = result;
  state.revision += 1;
  const { report } = result;

  if (source !== 'text') {
    textArea.value = text;
  }
  report.explanations.forEach((line) => controls.get(line.key)?.update(line.value));
  showExplanations(report);
  showSummary(report);
  showLink(queryFromTexts(keys, textsFromReport(report)));
  // Each unit in lumivex-host's colour for its group number; faces in
  // columns no unit took in its colour for those.
  const colours = new Map(report.units.map((unit) => [unit.group, unit.colour]));
  view.show(result.points, result.triangles,
    (group) => colours.get(group) ?? about.noUnitColour, state.revision);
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
  $('#explain-text').textContent = report.explainText;
}

const figure = (x) => String(Number(x.toPrecision(6)));
const point = (p) => `(${p.map(figure).join(', ')})`;

// lumivex-host's notes on what is missing, its legend (each unit's swatch
// and name as its picture shows them) and its summary.
function showSummary(report) {
  const notes = $('#notes');
  notes.hidden = report.notes.length === 0;
  notes.replaceChildren(...report.notes.map((note) => {
    const item = document.createElement('li');
    item.textContent = note;
    return item;
  }));
  $('#legend').replaceChildren(...report.units.map((unit) => {
    const item = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = `rgb(${unit.swatch.join(' ')})`;
    item.append(swatch, `unit ${unit.group}${unit.faces === 0 ? ' (no faces)' : ''}`);
    return item;
  }));
  const box = report.bounds ? `${point(report.bounds.min)} to ${point(report.bounds.max)}` : 'empty';
  const wanted = report.unitsWanted > 0 ? ` of ${report.unitsWanted}` : '';
  $('#summary').textContent = `units placed: ${report.units.length}${wanted}` +
    ` \u00b7 faces with area: ${report.faces} \u00b7 bounding box: ${box}`;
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

textArea.addEventListener('input', () => apply(textArea.value, 'text'));

function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

$('#download-ini').addEventListener('click', () =>
  download('shape.ini', settingsBytes(state.text), 'text/plain'));
for (const format of Object.keys(exportFormats)) {
  $(`#download-${format}`).addEventListener('click', () =>
    download(`shape.${format}`, lumivex.exportMesh(format), exportFormats[format].type));
}

function defaultText() {
  return settingsText(about.section, keys,
    new Map(about.settings.map((s) => [s.key, String(s.default)])));
}
$('#reset').addEventListener('click', () => apply(defaultText(), 'control'));

// A link with settings opens them as they were; without, the defaults.
const linked = textsFromQuery(keys, location.search);
apply(linked.size > 0 ? settingsText(about.section, keys, linked) : defaultText(), 'link');

// For the browser tests: the state the page is in.
window.studio = {
  about,
  view,
  text: () => state.text,
  report: () => state.result.report,
  revision: () => state.revision,
  triangles: () => Array.from(state.result.triangles),
  points: () => Array.from(state.result.points),
  exportText: (format) => new TextDecoder().decode(lumivex.exportMesh(format)),
  ready: true,
};
document.documentElement.dataset.ready = 'true';
