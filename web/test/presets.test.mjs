// The presets file and what is kept in the browser: whatever a file or the
// storage holds, only presets of the expected shape come out, and a file
// written is read back the same.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  FILE_KIND, loadPresets, MAX_NAME, presetsFile, readPresetsFile, savePresets, STORAGE_KEY,
} from '../app/presets.js';

const file = (presets) => JSON.stringify({ [FILE_KIND]: 1, presets });
const good = { name: 'Tall', settings: '[Setup]\nPanelType=6\n', print: { thickness: '0.8' } };

// A Storage as localStorage is, or one that refuses to keep anything.
function storage({ full = false } = {}) {
  const kept = new Map();
  return {
    kept,
    getItem: (key) => (kept.has(key) ? kept.get(key) : null),
    setItem(key, value) {
      if (full) {
        throw Object.assign(new Error('full'), { name: 'QuotaExceededError' });
      }
      kept.set(key, value);
    },
  };
}

describe('a presets file', () => {
  test('written and read back gives the same presets, sorted by name', () => {
    const presets = [good, { name: 'ärger', settings: '; notes\r\n[Setup]\r\n', print: {} },
      { name: 'a', settings: '', print: { 'print-size': '120', filaments: '1' } }];
    const read = readPresetsFile(presetsFile(presets), 'x');
    assert.deepEqual(read, { presets: [presets[2], presets[1], presets[0]], refused: [] });
  });

  // Each preset that is not of the expected shape is left out, said why; the
  // others are kept.
  const refused = [
    ['no object', 'Tall', /^a preset is an object/],
    ['a name that is none', { ...good, name: '  ' }, /^a preset needs a name/],
    ['a name too long', { ...good, name: 'n'.repeat(MAX_NAME + 1) }, /at most 80 characters/],
    ['a name with a line end', { ...good, name: 'a\nb' }, /no control characters/],
    ['a name with an escape', { ...good, name: 'a\x1b[2J' }, /no control characters/],
    ['settings that are no text', { ...good, settings: ['[Setup]'] }, /settings are no text/],
    ['settings too long', { ...good, settings: 'x'.repeat(64 * 1024 + 1) }, /longer than/],
    ['print options that are a list', { ...good, print: ['0.8'] }, /print options are no object/],
    ['a print option with no name of one', { ...good, print: { '--base': '1' } }, /no print option's name/],
    ['a print option holding a line', { ...good, print: { base: '1\n[Setup]' } }, /no short text/],
    ['a print option that is an object', { ...good, print: { base: { a: 1 } } }, /no short text/],
  ];
  for (const [name, preset, why] of refused) {
    test(`leaves out ${name}`, () => {
      const read = readPresetsFile(file([preset, good]), 'x');
      assert.deepEqual(read.presets, [good]);
      assert.equal(read.refused.length, 1);
      assert.match(read.refused[0], why);
    });
  }

  const notFiles = [
    ['JSON of another kind', '{"presets": []}', /no presets file/],
    ['a later version', JSON.stringify({ [FILE_KIND]: 2, presets: [] }), /no presets file/],
    ['broken JSON', '{"lumivex-presets": 1, ', /no JSON/],
    ['a picture', '\x89PNG\r\n\x1a\n\0\0\0\rIHDR', /neither a presets file/],
  ];
  for (const [name, text, why] of notFiles) {
    test(`refuses ${name}`, () => {
      assert.match(readPresetsFile(text, 'x').error, why);
    });
  }

  test('a settings file becomes one preset named after the file', () => {
    const text = '\uFEFF; mine\n[Setup]\nPanelType=5\n';
    assert.deepEqual(readPresetsFile(text, 'wide one'),
      { presets: [{ name: 'wide one', settings: text, print: {} }], refused: [] });
  });
});

describe('the presets kept in the browser', () => {
  test('are those saved; what is unreadable gives none', () => {
    const kept = storage();
    assert.equal(savePresets(kept, [good]), '');
    assert.deepEqual(loadPresets(kept), [good]);
    kept.kept.set(STORAGE_KEY, '{"lumivex-presets": 1, "pres');
    assert.deepEqual(loadPresets(kept), []);
    assert.deepEqual(loadPresets({ getItem() { throw new Error('SecurityError'); } }), []);
  });

  test('a browser that keeps nothing more is said so', () => {
    assert.match(savePresets(storage({ full: true }), [good]), /its room for this page is full/);
  });
});
