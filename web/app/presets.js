// Named presets: the settings text and the print options kept under a name
// in the browser (localStorage), and the file they travel in. A preset is
// { name, settings, print }: settings the whole settings text as it was
// (notes and other sections included), print an object from a print
// option's name ("thickness") to its text as typed ("0.8"); an option not
// set is left out. Nothing here is ever put into the page as markup: names
// and texts from a file or from storage are shown as text only.

// The key the presets are stored under in localStorage.
export const STORAGE_KEY = 'lumivex-studio-presets';
// The first member of a presets file, and its version.
export const FILE_KIND = 'lumivex-presets';
export const FILE_VERSION = 1;

// Limits that keep a stored or imported preset small: a name a list can
// show, a settings text far larger than any the studio writes, a print
// option's name and text of a few characters.
export const MAX_NAME = 80;
export const MAX_SETTINGS = 64 * 1024;
const MAX_PRINT_NAME = 32;
const MAX_PRINT_TEXT = 32;
export const MAX_PRESETS = 500;

// A name as kept: blanks at its ends taken off, its control characters
// refused. Returns { name } or { error } in words a person reads.
export function presetName(text) {
  const name = String(text).trim();
  if (name === '') {
    return { error: 'a preset needs a name' };
  }
  if (name.length > MAX_NAME) {
    return { error: `a preset's name is at most ${MAX_NAME} characters` };
  }
  if (/[\x00-\x1f\x7f-\x9f]/.test(name)) {
    return { error: 'a preset\'s name holds no control characters' };
  }
  return { name };
}

// One preset from what a file or the storage holds, checked: { preset } or
// { error } saying what is wrong with it.
export function checkPreset(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return { error: 'a preset is an object with a name, settings and print options' };
  }
  const named = presetName(typeof value.name === 'string' ? value.name : '');
  if (named.error) {
    return named;
  }
  const { name } = named;
  if (typeof value.settings !== 'string') {
    return { error: `preset "${name}": its settings are no text` };
  }
  if (value.settings.length > MAX_SETTINGS) {
    return { error: `preset "${name}": its settings are longer than ${MAX_SETTINGS} characters` };
  }
  const print = {};
  const given = value.print ?? {};
  if (given === null || typeof given !== 'object' || Array.isArray(given)) {
    return { error: `preset "${name}": its print options are no object` };
  }
  for (const [option, text] of Object.entries(given)) {
    if (!/^[a-z][a-z0-9-]*$/.test(option) || option.length > MAX_PRINT_NAME) {
      return { error: `preset "${name}": "${option.slice(0, MAX_PRINT_NAME)}" is no print option's name` };
    }
    if ((typeof text !== 'string' && typeof text !== 'number') || String(text).length > MAX_PRINT_TEXT ||
        /[\x00-\x1f\x7f-\x9f]/.test(String(text))) {
      return { error: `preset "${name}": the ${option} it gives is no short text` };
    }
    print[option] = String(text);
  }
  return { preset: { name, settings: value.settings, print } };
}

// The presets sorted by name as a person reads a list (case and accents
// aside, then exactly, so that the order is always the same).
export function sortedPresets(presets) {
  return [...presets].sort((a, b) => a.name.localeCompare(b.name, undefined, { sensitivity: 'base' }) ||
    (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

// presets with preset in: one of the same name replaced, else added.
export function withPreset(presets, preset) {
  return sortedPresets([...presets.filter((p) => p.name !== preset.name), preset]);
}

// presets without the one named name.
export function withoutPreset(presets, name) {
  return presets.filter((p) => p.name !== name);
}

// The text of a presets file (JSON): the kind and version, then each preset.
export function presetsFile(presets) {
  return `${JSON.stringify({
    [FILE_KIND]: FILE_VERSION,
    presets: sortedPresets(presets).map(({ name, settings, print }) => ({ name, settings, print })),
  }, null, 2)}\n`;
}

// The presets of a file's text: a presets file (JSON), or a settings file
// (.ini), which becomes one preset named fallbackName with no print options.
// Returns { presets, refused }: refused the reasons a preset of the file was
// left out; or { error } when the file is neither.
export function readPresetsFile(text, fallbackName) {
  const start = text.replace(/^\uFEFF/, '').trimStart();
  if (!start.startsWith('{')) {
    if (/^\[|^;|^[^\s=[]+\s*=/m.test(start) || start === '') {
      const checked = checkPreset({ name: fallbackName, settings: text, print: {} });
      return checked.error ? { error: checked.error } : { presets: [checked.preset], refused: [] };
    }
    return { error: 'the file is neither a presets file (.json) nor a settings file (.ini)' };
  }
  let file;
  try {
    file = JSON.parse(start);
  } catch (error) {
    return { error: `the file is no JSON: ${error.message}` };
  }
  if (file?.[FILE_KIND] !== FILE_VERSION || !Array.isArray(file.presets)) {
    return { error: `the file is no presets file ("${FILE_KIND}": ${FILE_VERSION} and a list of presets)` };
  }
  if (file.presets.length > MAX_PRESETS) {
    return { error: `the file holds more than ${MAX_PRESETS} presets` };
  }
  const presets = [];
  const refused = [];
  for (const value of file.presets) {
    const checked = checkPreset(value);
    if (checked.error) {
      refused.push(checked.error);
    } else {
      presets.push(checked.preset);
    }
  }
  return { presets, refused };
}

// The presets kept in storage (a Storage, as localStorage): those that
// check, in order; none when nothing or something unreadable is kept.
export function loadPresets(storage) {
  let kept;
  try {
    kept = storage.getItem(STORAGE_KEY);
  } catch {
    return [];
  }
  if (kept === null) {
    return [];
  }
  const read = readPresetsFile(kept, '');
  return read.error ? [] : sortedPresets(read.presets);
}

// Keeps presets in storage; returns "" when kept, else why not (the browser
// keeps nothing for this page, or its room for it is full).
export function savePresets(storage, presets) {
  try {
    storage.setItem(STORAGE_KEY, presetsFile(presets));
    return '';
  } catch (error) {
    return `the browser did not keep the presets (${error.name === 'QuotaExceededError' ? 'its room for this page is full' : error.message})`;
  }
}
