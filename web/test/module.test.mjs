// The studio's WebAssembly module under Node: its records are the native
// library's byte for byte, it reads settings files and writes exports exactly
// as the native lumivex-host does, and what the page builds on it - links,
// control ranges, lumivex-host's notes on missing units - holds.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { settingsBytes } from '../app/lumivex.js';
import {
  applyEdit, editBetween, linkTextsFromReport, onlyKeys, queryFromTexts, settingsText, textsFromQuery,
} from '../app/settings-text.js';
import { loadTestModule, nativeHost, nativeSummary, ROOT, runNative } from './support.mjs';

let lumivex;
let keys;
let section;
before(async () => {
  lumivex = await loadTestModule();
  keys = lumivex.about.settings.map((s) => s.key);
  section = lumivex.about.section;
});

const values = (report) => report.explanations.map((line) => line.value);

describe('records', () => {
  // tests/golden/records.txt keeps the digest of every record of a sweep of
  // settings, built on a record of 0xA5 bytes; every native leg checks it.
  test('every record of the kept golden sweep equals the native library\'s, byte for byte', () => {
    const lines = fs.readFileSync(path.join(ROOT, 'tests/golden/records.txt'), 'utf8')
      .split('\n').filter((line) => line.trim() !== '' && !line.startsWith('#'));
    assert.ok(lines.length > 0, 'the kept file holds no digest');
    const differing = [];
    for (const line of lines) {
      const [preset, dimension, count, step, twisted, digest] = line.trim().split(/\s+/);
      const wanted = [preset, dimension, count, step, twisted].map(Number);
      // The settings as the page writes them when its controls are set so.
      const text = settingsText(section, keys, new Map(keys.map((key, i) => [key, String(wanted[i])])));
      const { report } = lumivex.run(settingsBytes(text));
      const got = lumivex.recordDigest(settingsBytes(text), 0xa5);
      if (JSON.stringify(values(report)) !== JSON.stringify(wanted)) {
        differing.push(`${wanted.join(' ')}: the lookup gave ${values(report).join(' ')}`);
      } else if (got !== digest) {
        differing.push(`${wanted.join(' ')}: digest ${got}, kept ${digest}`);
      }
    }
    assert.deepEqual(differing, [], `records that differ from the native library's (preset ` +
      `dimension count step twisted):\n${differing.slice(0, 40).join('\n')}`);
  });
});

// "2 (unit 0: 64 faces, unit 1: 64 faces)", as lumivex-host's summary says
// what the group numbers show.
const unitsPlaced = (report) => `${report.units.length}${report.units.length === 0 ? '' : ` (${
  report.units.map((u) => `unit ${u.group}: ${u.faces} faces`).join(', ')})`}`;

describe('the same as the native lumivex-host', () => {
  // Every settings file of the lookup's corpus (encodings, line ends, quotes,
  // duplicates, long values, bad numbers, ...) and a few more: the module's
  // explanations, units, notes, the mistakes it finds and its OBJ (with its
  // material file), glTF, PLY, STL, 3MF and JSON exports equal the native
  // host's, byte for byte.
  const corpus = path.join(ROOT, 'tests/profile-corpus');
  const extra = {
    'every key.ini': '[Setup]\nPanelType=6\nPanelDimension=3\nPanelCount=12\nPanelHeight=1\nPanelTwisted=-5\n',
    'step that does not divide.ini': '[Setup]\nPanelType=1\nPanelHeight=5\n',
    'some units fit.ini': '[Setup]\nPanelType=4\nPanelDimension=2\nPanelCount=5\nPanelHeight=3\n',
    'no preset.ini': '[Setup]\nPanelType=9\n',
    'out of range.ini': '[Setup]\nPanelDimension=4\nPanelCount=-1\nPanelHeight=0\n',
    'non-ASCII, marked.ini': settingsBytes('[Setup]\nPanelType=\u00e9\nPanelCount=5\n'),
    'empty.ini': '',
    'keys that are none.ini': '[Setup]\nPanelTyp=4\nPanel Count=3\nColour=red\nPanelType=2\n',
    'a section like [Setup].ini': '[setpu]\nPanelType=3\n[Other]\n[SET UP]\n',
  };
  const cases = [
    ...fs.readdirSync(corpus).sort().map((name) => [name, fs.readFileSync(path.join(corpus, name))]),
    ...Object.entries(extra).map(([name, text]) => [name, Buffer.from(text)]),
  ];
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lumivex-module-'));
  after(() => fs.rmSync(scratch, { recursive: true, force: true }));

  for (const [name, bytes] of cases) {
    test(name, () => {
      const file = path.join(scratch, 'settings.ini');
      fs.writeFileSync(file, bytes);
      const native = runNative(file);
      const summary = nativeSummary(file);
      const { report } = lumivex.run(new Uint8Array(bytes));
      assert.equal(report.explainText, native.explainText);
      assert.equal(unitsPlaced(report), summary['units placed']);
      assert.equal(String(report.faces), summary['faces with area'].split(' ')[0]);
      assert.deepEqual(report.notes, summary.notes);
      assert.deepEqual(report.mistakes, summary.mistakes);
      for (const format of ['obj', 'mtl', 'glb', 'ply', 'stl', '3mf', 'json']) {
        if (!(format in native.exports)) { // refused by the host: nothing to export
          assert.equal(report.faces, 0, native.nothingToExport);
          continue;
        }
        const mine = Buffer.from(lumivex.exportMesh(format));
        assert.ok(mine.equals(native.exports[format]), `${format} export differs`);
      }
    });
  }
});

describe('print options', () => {
  // The module's 3MF and STL with print options are lumivex-host's with the
  // same options, byte for byte: a table of options on shapes of one, three
  // and four units (folded onto fewer filaments, on a footing, scaled).
  const shapes = ['[Setup]\n', '[Setup]\nPanelType=4\nPanelDimension=2\nPanelCount=5\nPanelTwisted=1\n',
    '[Setup]\nPanelType=6\nPanelHeight=1\n'];
  const sets = [
    { thickness: '0.8' },
    { 'print-size': '120', filaments: '1' },
    { filaments: '2', base: '0.6' },
    { thickness: '2.5', 'print-size': '33.3', filaments: '3', base: '10' },
    { thickness: '+0.3', base: '0.2', filaments: '64' },
  ];
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lumivex-print-'));
  after(() => fs.rmSync(scratch, { recursive: true, force: true }));
  for (const settings of shapes) {
    test(settings.replaceAll('\n', ' ').trim(), () => {
      const file = path.join(scratch, 'shape.ini');
      fs.writeFileSync(file, settings);
      lumivex.run(settingsBytes(settings));
      for (const print of sets) {
        assert.deepEqual(lumivex.checkPrint(print), []);
        const args = Object.entries(print).flatMap(([name, value]) => [`--${name}`, value]);
        execFileSync(nativeHost(), [file, '--quiet', '--3mf', path.join(scratch, 'shape.3mf'),
          ...(print.thickness ? ['--stl', path.join(scratch, 'shape.stl')] : []), ...args]);
        assert.ok(Buffer.from(lumivex.exportMesh('3mf', { print }))
          .equals(fs.readFileSync(path.join(scratch, 'shape.3mf'))), `3mf with ${args.join(' ')}`);
        if (print.thickness) {
          assert.ok(Buffer.from(lumivex.exportMesh('stl', { print }))
            .equals(fs.readFileSync(path.join(scratch, 'shape.stl'))), `stl with ${args.join(' ')}`);
        }
      }
    });
  }

  // The module reads an option's text with the C library (its C++ library
  // has no from_chars for doubles), lumivex-host with from_chars: the same
  // texts are taken, and the same refused in the same words.
  test('a text is read as lumivex-host reads it, or refused in its words', () => {
    const texts = {
      thickness: ['1', '+1', '++1', '-1', ' 1', '1 ', '.5', '5.', '1e0', '1E+1', '1e-400', '1e400', '0x1p0',
        'inf', 'nan', '', 'e1', '1..2', '0.2', '0.19999999999999998'],
      filaments: ['3', '+3', ' 3', '3 ', '-3', '3.0', '1e1', '64', '65', '99999999999', ''],
    };
    const file = path.join(os.tmpdir(), `lumivex-words-${process.pid}.ini`);
    try {
      fs.writeFileSync(file, '[Setup]\n');
      for (const [name, cases] of Object.entries(texts)) {
        for (const text of cases) {
          const run = spawnSync(nativeHost(), [file, '--quiet', '--3mf', `${file}.3mf`, `--${name}`, text],
            { encoding: 'utf8' });
          fs.rmSync(`${file}.3mf`, { force: true });
          const refused = lumivex.checkPrint({ [name]: text });
          if (text === '') {
            continue; // an empty field is the option not given
          }
          const host = run.status === 0 ? [] : [run.stderr.replace(/^lumivex-host: /, '').replace(/ \(see --help\)\n$/, '')];
          assert.deepEqual(refused.map((r) => r.why), host, `--${name} "${text}"`);
        }
      }
    } finally {
      fs.rmSync(file, { force: true });
    }
  });

  test('the description is lumivex-host\'s options, and a refused value is not exported', () => {
    assert.deepEqual(lumivex.printOptions.map((o) => o.option),
      ['--thickness', '--print-size', '--filaments', '--base']);
    for (const option of lumivex.printOptions) {
      assert.ok(option.min < option.max && option.meaning.length > 0, option.name);
    }
    lumivex.run(settingsBytes('[Setup]\nPanelType=1\n'));
    assert.throws(() => lumivex.exportMesh('3mf', { print: { base: '0.1' } }),
      /^Error: --base: 0\.1 mm is not from 0\.2 to 10 mm$/);
  });
});

describe('links', () => {
  // A link carries the values the lookup found, each as one whole number;
  // opened, it must give the same values, and a link of its own that is the
  // same.
  const cases = [
    ['the defaults, stated', '[Setup]\nPanelType=0\nPanelDimension=1\nPanelCount=8\nPanelHeight=2\nPanelTwisted=0\n'],
    ['two keys', '[Setup]\nPanelType=6\nPanelTwisted=1\n'],
    ['hexadecimal, signs and spaces', '[setup]\npaneltype = +3\nPanelCount=$1F\nPanelHeight=  0x4\nPanelTwisted=-x2\n'],
    ['quotes, and text that is no number', '[Setup]\nPanelCount="12"\nPanelHeight=2 ; two\nPanelType=\'5\n'],
    ['characters a link must escape', '[Setup]\nPanelCount=1&PanelType=6\nPanelHeight=#=%?+\n'],
    ['out of range', '[Setup]\nPanelDimension=9\nPanelCount=-4\n'],
    ['non-ASCII text', '[Setup]\nPanelType=\u00e9\u20ac\nPanelCount=7\n'],
    ['another section first, a key twice', '[Other]\nPanelType=3\n[Setup]\nPanelType=2\nPanelType=4\n'],
    ['no [Setup] section', 'PanelType=5\n'],
  ];
  for (const [name, text] of cases) {
    test(name, () => {
      const first = lumivex.run(settingsBytes(text)).report;
      const query = queryFromTexts(keys, linkTextsFromReport(first));
      const url = new URL(`http://127.0.0.1/${query}`);
      const { texts, refused } = textsFromQuery(keys, url.search);
      assert.deepEqual(refused, []);
      const opened = lumivex.run(settingsBytes(settingsText(section, keys, texts))).report;
      assert.deepEqual(values(opened), values(first));
      assert.equal(queryFromTexts(keys, linkTextsFromReport(opened)), query);
    });
  }

  test('a query names keys as the settings file does; other parameters are ignored', () => {
    const { texts } = textsFromQuery(keys, '?PanelTwisted=1&paneltype=3&PanelType=6&PanelType=2&x=1');
    assert.deepEqual([...texts], [['PanelType', '3'], ['PanelTwisted', '1']]);
  });

  // A link value is one whole number: nothing else reaches the settings text,
  // so a line break cannot add keys or sections.
  test('a link value that is no whole number is refused, not written', () => {
    const cases = [
      ['?PanelCount=4%0APanelType=3', [], [['PanelCount', '4\nPanelType=3']]],
      ['?PanelCount=4%0A%5BOther%5D&PanelTwisted=1', [['PanelTwisted', '1']], [['PanelCount', '4\n[Other]']]],
      ['?PanelCount=%0D5', [], [['PanelCount', '\r5']]],
      ['?PanelCount=%205', [], [['PanelCount', ' 5']]],
      ['?PanelCount=0x10&PanelHeight=-3&PanelType=%2B2', [['PanelType', '+2'], ['PanelHeight', '-3']],
        [['PanelCount', '0x10']]],
      ['?PanelCount=&PanelType=1e3', [], [['PanelCount', ''], ['PanelType', '1e3']]],
    ];
    for (const [search, kept, refused] of cases) {
      const got = textsFromQuery(keys, search);
      assert.deepEqual([...got.texts], kept, search);
      assert.deepEqual(got.refused, refused, search);
      const text = settingsText(section, keys, got.texts);
      assert.equal(text.split('\n').filter((line) => line.startsWith('[')).length, 1, search);
      const { report } = lumivex.run(settingsBytes(text));
      for (const line of report.explanations) {
        const given = got.texts.get(line.key);
        assert.equal(line.text, given ?? '', `${search}: ${line.key}`);
      }
    }
  });
});

describe('a control changes its own key\'s line and nothing else', () => {
  // Texts a person may have written; for each, every key is set to a value
  // through the module's settings edit (lumivex_settings_set): the lookup
  // then finds that value for that key and the same text as before for every
  // other key, and no character of another line changes.
  const texts = [
    ['the defaults', '[Setup]\nPanelType=0\nPanelDimension=1\nPanelCount=8\nPanelHeight=2\nPanelTwisted=0\n'],
    ['notes and another section', '; my notes\n[Setup]\nPanelType=3\n[Render]\nScale=2\n'],
    ['an empty text', ''],
    ['no section', '; only a note'],
    ['no line end at the end', '[Setup]\nPanelType=3'],
    ['CR LF, a lower-case section, keys with blanks', '# notes\r\n[ setup ]\r\n  panelcount = 12 ; twelve\r\n\r\n[Other]\r\nPanelType=1\r\n'],
    ['a key twice, a second [Setup]', '[Setup]\nPanelHeight=4\nPanelHeight=5\n\n[Setup]\nPanelType=6\n'],
    ['another section first', '[Other]\nPanelType=5\n[Setup]\nPanelTwisted=1\n'],
    ['a key with no value', '[Setup]\nPanelCount=\nPanelType=2\n'],
    // \x1f is no blank to the lookup: "PanelType\x1f" is another name.
    ['a name ending in a control character', '[Setup]\nPanelType\x1f=5\nPanelCount\x1f=3\n'],
    ['a value in quotes, text that is not ASCII', '; \u00e9t\u00e9\n[Setup]\nPanelType="3"\nPanelCount=\u20ac\n'],
  ];
  const newValue = { PanelType: '4', PanelDimension: '2', PanelCount: '5', PanelHeight: '1', PanelTwisted: '1' };
  for (const [name, text] of texts) {
    test(name, () => {
      const before = lumivex.run(settingsBytes(text)).report.explanations;
      for (const key of keys) {
        const after = lumivex.setKey(text, key, newValue[key]);
        const edit = editBetween(text, after);
        assert.equal(applyEdit(text, edit), after);
        assert.doesNotMatch(text.slice(edit.start, edit.end), /[\r\n]/, `more than a line changed: ${after}`);
        const lines = lumivex.run(settingsBytes(after)).report.explanations;
        for (const [i, line] of lines.entries()) {
          if (line.key === key) {
            assert.deepEqual([line.text, line.value], [newValue[key], Number(newValue[key])], `${key} in ${after}`);
          } else {
            assert.equal(line.text, before[i].text, `${line.key} after setting ${key}: ${after}`);
          }
        }
        // Set again: the same line changes, no line is added.
        const again = lumivex.setKey(after, key, '3');
        assert.equal(again.split(/\r\n|\n/).length, after.split(/\r\n|\n/).length, again);
      }
    });
  }

  test('the defaults ask first only for a text with more than the five keys', () => {
    const cases = [
      ['[Setup]\nPanelType=3\n\nPanelCount = 4\n', true],
      ['', true],
      ['[setup]\r\npaneltype=1\r\n', true],
      ['; notes\n[Setup]\nPanelType=3\n', false],
      ['[Setup]\nPanelType=3\n[Render]\nScale=2\n', false],
      ['[Setup]\nPanelType=3\nColour=red\n', false],
      ['PanelType=3\n', false],
      ['[Setup]\nPanelType=3\nnotes without an equals sign\n', false],
    ];
    for (const [text, plain] of cases) {
      assert.equal(onlyKeys(text, section, keys), plain, text);
    }
  });
});

describe('controls', () => {
  // The controls take their ranges from the module's settings table: its ends
  // are used, a step past them is refused by the lookup.
  test('each key uses the ends of its range and refuses a step past them', () => {
    for (const setting of lumivex.about.settings) {
      const run = (value) => lumivex.run(settingsBytes(`[Setup]\n${setting.key}=${value}\n`)).report
        .explanations.find((line) => line.key === setting.key);
      for (const end of [setting.min, setting.max]) {
        assert.deepEqual([run(end).value, run(end).why], [end, ''], `${setting.key}=${end}`);
      }
      for (const past of [setting.min - 1, setting.max + 1]) {
        const line = run(past);
        assert.equal(line.value, setting.default, `${setting.key}=${past}`);
        assert.notEqual(line.why, '', `${setting.key}=${past} gives no reason`);
      }
    }
  });

  // The sliders end at the table's useful maximum: the last value that still
  // places a unit with the other keys at their smallest; one past it places
  // none.
  test('each slider ends at the last value that places a unit', () => {
    const useful = new Map(lumivex.about.settings.map((s) => [s.key, s.usefulMax]));
    const rows = [
      ['PanelType', '', 6],
      ['PanelCount', 'PanelHeight=1\n', 64],
      ['PanelHeight', 'PanelCount=1\n', 64],
    ];
    for (const [key, others, end] of rows) {
      assert.equal(useful.get(key), end, key);
      const units = (value) => lumivex.run(settingsBytes(`[Setup]\n${others}${key}=${value}\n`))
        .report.units.length;
      assert.ok(units(end) > 0, `${key}=${end} places no unit`);
      assert.equal(units(end + 1), 0, `${key}=${end + 1} places a unit`);
    }
    assert.equal(useful.get('PanelDimension'), 3);
    assert.equal(useful.get('PanelTwisted'), 1);
  });

  test('the table says what each key and preset is, and the grid has 257 columns', () => {
    const { about } = lumivex;
    assert.equal(about.columns, 257);
    assert.deepEqual(about.settings.map((s) => [s.key, s.title, s.accepted]), [
      ['PanelType', 'layout preset', 'any integer'],
      ['PanelDimension', 'axis sets per unit', '0 to 3'],
      ['PanelCount', 'panel quads per axis set', '0 or more'],
      ['PanelHeight', 'column step', '1 or more'],
      ['PanelTwisted', 'twisted', 'any integer'],
    ]);
    assert.ok(about.settings.every((s) => s.meaning.length > 0));
    assert.deepEqual(about.presets.map((p) => p.where), ['at the origin', 'side by side on x',
      'on the diagonal x = y', 'in a row on x', 'at the corners of a triangle with a lower side 1 wide',
      'in a row on x', 'at the corners of a square']);
  });

  // The page makes its controls from each key's kind and its downloads from
  // the formats, so these are what it offers.
  test('the tables give each key\'s kind and the formats the module writes', () => {
    const { about } = lumivex;
    assert.deepEqual(about.settings.map((s) => [s.key, s.kind]), [
      ['PanelType', 'preset'],
      ['PanelDimension', 'bounded'],
      ['PanelCount', 'bounded'],
      ['PanelHeight', 'bounded'],
      ['PanelTwisted', 'switch'],
    ]);
    assert.deepEqual(about.formats.map((f) =>
      [f.name, f.label, f.mediaType, f.extension, f.companion, f.needsFaces]), [
      ['obj', 'OBJ', 'model/obj', '.obj', 'mtl', true],
      ['ply', 'PLY', 'application/octet-stream', '.ply', '', true],
      ['stl', 'STL', 'model/stl', '.stl', '', true],
      ['3mf', '3MF', 'model/3mf', '.3mf', '', true],
      ['glb', 'glTF', 'model/gltf-binary', '.glb', '', true],
      ['json', 'JSON', 'application/json', '.json', '', false],
      ['mtl', 'MTL', 'model/mtl', '.mtl', '', true],
    ]);
    // Each is written, the record's JSON even without a face; the picture,
    // which lumivex-host draws and the page draws itself, and a name of no
    // format are not.
    lumivex.run(settingsBytes('[Setup]\nPanelType=2\n'));
    for (const format of about.formats) {
      assert.ok(lumivex.exportMesh(format.name).length > 0, format.name);
    }
    lumivex.run(settingsBytes('[Setup]\nPanelType=9\n'));
    assert.ok(JSON.parse(new TextDecoder().decode(lumivex.exportMesh('json'))).points.length > 0);
    // A mesh's file of no face is refused, as lumivex-host refuses it (its code 5).
    assert.throws(() => lumivex.exportMesh('obj'), (e) => e.code === 5 && /PanelType 9/.test(e.message));
    for (const name of ['png', 'gltf', 'OBJ', '']) {
      assert.throws(() => lumivex.exportMesh(name), (e) => e.code === 6, name);
    }
  });

  test('text that is not ASCII is read as typed', () => {
    assert.deepEqual([...settingsBytes('[Setup]\n')], [...Buffer.from('[Setup]\n')]);
    const { report } = lumivex.run(settingsBytes('[Setup]\nPanelType=\u00e9\u20ac\uD83D\uDE00\n'));
    assert.equal(report.explanations[0].text, '\u00e9\u20ac\uD83D\uDE00');
    assert.equal(report.explanations[0].why, 'not a number');
  });
});

describe('why units or faces are missing', () => {
  // settings, the units placed (with faces, without), lumivex-host's notes.
  const doesNotDivide = 'PanelHeight 3 does not divide 256, so the grid is filled in between ' +
    'other columns than the units\'';
  const cases = [
    ['PanelType=0', [1, 0], []],
    ['PanelType=6\nPanelDimension=3\nPanelCount=5\nPanelHeight=1', [4, 0], []],
    ['PanelType=7', [0, 0], ['no unit placed: PanelType 7 is no layout preset (0 to 6)']],
    ['PanelType=-1', [0, 0], ['no unit placed: PanelType -1 is no layout preset (0 to 6)']],
    ['PanelDimension=0', [0, 0], ['no unit placed: PanelDimension 0 gives a unit no axis sets, so no quads']],
    ['PanelType=3\nPanelCount=0', [0, 0], ['no unit placed: PanelCount 0 gives a unit no quads']],
    ['PanelCount=100', [0, 0], ['no unit placed: a unit needs 4 x PanelDimension x PanelCount x ' +
      'PanelHeight = 4 x 1 x 100 x 2 = 800 columns, and the grid has 256']],
    ['PanelType=6\nPanelCount=16', [2, 0], ['2 of 4 units placed: each needs 4 x 1 x 16 x 2 = 128 ' +
      'columns of the 256, and 2 were left after unit 1']],
    ['PanelHeight=3', [0, 1], [`unit 0 has no faces with area: ${doesNotDivide}`]],
    ['PanelType=4\nPanelDimension=2\nPanelCount=5\nPanelHeight=3', [0, 2], [
      '2 of 3 units placed: each needs 4 x 2 x 5 x 3 = 120 columns of the 256, and 19 were left ' +
      'after unit 1',
      `units 0 and 1 have no faces with area: ${doesNotDivide}`]],
    // No product that overflows: the factors alone.
    ['PanelDimension=3\nPanelCount=2147483647\nPanelHeight=2147483647', [0, 0], [
      'no unit placed: a unit needs 4 x PanelDimension x PanelCount x PanelHeight = ' +
      '4 x 3 x 2147483647 x 2147483647 columns, and the grid has 256']],
  ];
  for (const [settings, [withFaces, faceless], notes] of cases) {
    test(settings.replaceAll('\n', ', '), () => {
      const { report } = lumivex.run(settingsBytes(`[Setup]\n${settings}\n`));
      assert.deepEqual(
        [report.units.filter((u) => u.faces > 0).length, report.units.filter((u) => u.faces === 0).length],
        [withFaces, faceless]);
      assert.deepEqual(report.notes, notes);
    });
  }
});

// Every corner of each face is within rounding of a corner of the other.
function sameCorners(a, b) {
  const within = (some, all) => some.every((p) => all.some((q) => p.every((c, k) => Math.abs(c - q[k]) <= 1e-7)));
  return within(a, b) && within(b, a);
}

describe('each surface once', () => {
  // The record holds each panel twice, back to back; the studio draws and
  // exports it once: no two of its faces (four corners each, the fourth -1
  // for a triangle) have the same corners, whatever their order.
  const cases = ['', 'PanelType=4\nPanelDimension=2\nPanelCount=4\nPanelHeight=2\nPanelTwisted=1',
    'PanelType=6\nPanelDimension=3\nPanelCount=5\nPanelTwisted=1', 'PanelType=2'];
  for (const settings of cases) {
    test(settings.replaceAll('\n', ', ') || 'the defaults', () => {
      const { points, corners, report } = lumivex.run(settingsBytes(`[Setup]\n${settings}\n`));
      const point = (i) => [points[3 * i], points[3 * i + 1], points[3 * i + 2]];
      const faces = [];
      for (let f = 0; f < corners.length; f += 4) {
        faces.push(Array.from(corners.subarray(f, f + 4)).filter((c) => c >= 0).map(point));
      }
      assert.equal(faces.length, report.faces);
      assert.ok(faces.length > 0);
      for (let i = 0; i < faces.length; ++i) {
        for (let j = i + 1; j < faces.length; ++j) {
          assert.ok(!sameCorners(faces[i], faces[j]), `faces ${i} and ${j} have the same corners`);
        }
      }
    });
  }
});

describe('faces', () => {
  // The faces the page draws are the OBJ file's: unit by unit, the same
  // faces in the same order, each under the material of the unit the page
  // colours it by (no-unit where no unit took the column), with the same
  // corners in the same order - three where the OBJ has a triangle.
  const cases = ['PanelType=6', 'PanelType=6\nPanelCount=16', 'PanelType=3\nPanelDimension=3\nPanelTwisted=1',
    'PanelType=1\nPanelHeight=1\nPanelCount=5'];
  for (const settings of cases) {
    test(settings.replaceAll('\n', ', '), () => {
      const { points, corners, faceUnits } = lumivex.run(settingsBytes(`[Setup]\n${settings}\n`));
      const obj = new TextDecoder().decode(lumivex.exportMesh('obj')).split('\n');
      // The OBJ's y is up: its (a, b, c) is the shape's (a, -c, b).
      const vertices = obj.filter((line) => line.startsWith('v '))
        .map((line) => line.split(' ').slice(1).map(Number)).map(([a, b, c]) => [a, -c, b]);
      const objFaces = new Map();
      let material = null;
      for (const line of obj) {
        if (line.startsWith('usemtl ')) {
          material = line.slice(7);
        } else if (line.startsWith('f ')) {
          const face = line.split(' ').slice(1).map((c) => vertices[Number(c) - 1]);
          objFaces.set(material, [...(objFaces.get(material) ?? []), face]);
        }
      }
      const mine = new Map();
      faceUnits.forEach((unit, f) => {
        const name = unit < 0 ? 'no-unit' : `unit-${unit}`;
        const face = Array.from(corners.subarray(f * 4, f * 4 + 4)).filter((c) => c >= 0)
          .map((c) => Array.from(points.subarray(c * 3, c * 3 + 3)));
        mine.set(name, [...(mine.get(name) ?? []), face]);
      });
      assert.ok(faceUnits.length > 0);
      assert.deepEqual([...mine.keys()].sort(), [...objFaces.keys()].sort());
      for (const [name, faces] of mine) {
        assert.deepEqual(faces, objFaces.get(name), name);
      }
    });
  }
});
