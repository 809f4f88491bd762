// The studio page in Debian's Chromium, as a person uses it: a link opens
// its settings, controls and text follow each other, the picture changes and
// turns, and the settings file it downloads makes, in the native library, the
// record the page drew. The page is served on 127.0.0.1; any request to
// another address fails the run.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { serveStudio } from '../serve.mjs';
import { CHROMIUM, launchStudioBrowser, openStudio } from './chromium.mjs';
import { nativeHost, nativeSummary, runNative, SITE } from './support.mjs';

const TIMEOUT = { timeout: 120_000 };
let server;
let origin;
let browser;
const pageErrors = [];

before(async () => {
  assert.ok(fs.existsSync(CHROMIUM), `${CHROMIUM} is missing: install Debian's chromium`);
  assert.ok(fs.existsSync(path.join(SITE, 'index.html')), `${SITE} is not built: run web/build.sh`);
  nativeHost(); // fails early, with how to build it
  ({ server, url: origin } = await serveStudio(SITE, 0));
  browser = await launchStudioBrowser(origin);
});

after(async () => {
  await browser?.close();
  server?.close();
  assert.deepEqual(browser?.offsite ?? [], [], 'the page asked for something off this machine');
  assert.deepEqual(pageErrors, [], 'the page reported errors');
});

async function open(query) {
  const { page, errors } = await openStudio(browser.context, `${origin}${query}`);
  errors.forEach((e) => pageErrors.push(e));
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  return page;
}

// Resolves once the page has drawn its latest run.
function drawn(page) {
  return page.waitForFunction(() => window.studio.view.shown === window.studio.revision());
}

const picture = (page) => page.locator('#view').screenshot();
const text = (page) => page.locator('#ini').inputValue();
// The link in the address bar, once it is query (it may follow a change a
// moment later).
async function expectLink(page, query) {
  await page.waitForFunction((q) => location.search === q, query, { timeout: 5000 }).catch(() => {});
  assert.equal(await page.evaluate(() => location.search), query);
}
const notes = (page) => page.locator('#notes li').allTextContents();
const legend = (page) => page.locator('#legend li').allTextContents();

// What the native lumivex-host says of the page's settings text.
function nativeSummaryOf(settings) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lumivex-summary-'));
  try {
    const file = path.join(scratch, 'shape.ini');
    fs.writeFileSync(file, settings);
    return nativeSummary(file);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}
const why = (page, key) => page.locator(`#explanations tr[data-key="${key}"] td:nth-child(4)`).textContent();

describe('the studio in Chromium', () => {
  test('a link opens the settings it names', TIMEOUT, async () => {
    const page = await open('?PanelType=6&PanelTwisted=1');
    assert.equal(await text(page), '[Setup]\nPanelType=6\nPanelTwisted=1\n');
    await expectLink(page, '?PanelType=6&PanelTwisted=1');
    assert.equal(await page.locator('#PanelType-select').inputValue(), '6');
    assert.equal(await page.locator('#PanelTwisted-switch').isChecked(), true);
    assert.equal(await page.locator('#PanelCount-number').inputValue(), '8');
    assert.equal(await why(page, 'PanelCount'), 'default: no such key');
    assert.match(await page.locator('#summary').textContent(), /^units placed: 4 of 4 · faces with area: 128 ·/);
    assert.equal(await page.locator('#notes').isHidden(), true);
    // The legend's colours are the module's, which are lumivex-host's
    // legend's, byte for byte.
    const swatches = await page.locator('#legend .swatch').evaluateAll(
      (all) => all.map((s) => getComputedStyle(s).backgroundColor));
    const colours = await page.evaluate(() => window.studio.report().units.map(
      (u) => `rgb(${u.swatch.join(', ')})`));
    assert.deepEqual(await legend(page), ['unit 0', 'unit 1', 'unit 2', 'unit 3']);
    assert.deepEqual(swatches, colours);
  });

  test('moving a control changes the text, the link and the picture', TIMEOUT, async () => {
    const page = await open('?PanelType=6&PanelTwisted=1');
    const before = await picture(page);
    await page.locator('#PanelCount-range').focus();
    await page.keyboard.press('ArrowLeft');
    await drawn(page);
    // Its own line only, added at the end of the section.
    assert.equal(await text(page), '[Setup]\nPanelType=6\nPanelTwisted=1\nPanelCount=7\n');
    await expectLink(page, '?PanelType=6&PanelCount=7&PanelTwisted=1');
    assert.equal(await page.locator('#PanelCount-number').inputValue(), '7');
    assert.ok(!(await picture(page)).equals(before), 'the picture did not change');

    // The number box takes the whole range; the slider stops at what can fit.
    await page.locator('#PanelCount-number').fill('1000');
    await drawn(page);
    assert.match(await text(page), /^PanelCount=1000$/m);
    assert.equal(await page.locator('#PanelCount-range').inputValue(), '64');
    assert.deepEqual(await notes(page), nativeSummaryOf(await text(page)).notes);
    assert.match((await notes(page))[0], /^no unit placed: a unit needs /);
  });

  test('a slider swept fast leaves the text, the link and the picture at its end', TIMEOUT, async () => {
    const page = await open('?PanelType=5');
    await page.evaluate(async () => {
      const slider = document.querySelector('#PanelCount-range');
      for (let sweep = 0; sweep < 6; ++sweep) {
        for (let value = 0; value <= 64; ++value) {
          slider.value = String(sweep % 2 === 0 ? value : 64 - value);
          slider.dispatchEvent(new Event('input', { bubbles: true }));
        }
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
      slider.value = '3';
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await drawn(page);
    assert.equal(await text(page), '[Setup]\nPanelType=5\nPanelCount=3\n');
    await expectLink(page, '?PanelType=5&PanelCount=3');
    assert.match(await page.locator('#summary').textContent(), /^units placed: 4 of 4 · faces with area: 96 ·/);
  });

  test('a change is drawn in the very next frame', TIMEOUT, async () => {
    const page = await open('?PanelType=1');
    const seen = await page.evaluate(async () => {
      const slider = document.querySelector('#PanelHeight-range');
      slider.value = '4';
      slider.dispatchEvent(new Event('input', { bubbles: true }));
      const revision = window.studio.revision();
      await new Promise((resolve) => requestAnimationFrame(resolve));
      return { revision, shown: window.studio.view.shown, text: window.studio.text() };
    });
    assert.equal(seen.shown, seen.revision);
    assert.match(seen.text, /^PanelHeight=4$/m);
  });

  test('editing the text moves the controls', TIMEOUT, async () => {
    const page = await open('');
    const typed = '; mine\n[setup]\nPanelType=2\nPanelCount=abc\npaneldimension = 3\n';
    await page.locator('#ini').fill(typed);
    await drawn(page);
    assert.equal(await text(page), typed, 'the text was rewritten while being edited');
    assert.equal(await page.locator('#PanelType-select').inputValue(), '2');
    assert.equal(await page.locator('#PanelDimension-range').inputValue(), '3');
    assert.equal(await page.locator('#PanelCount-number').inputValue(), '8');
    assert.equal(await why(page, 'PanelCount'), 'default: not a number');
    // The link holds whole numbers only: "abc" gave the default, which the
    // link gives too.
    await expectLink(page, '?PanelType=2&PanelDimension=3');
    assert.equal(await page.locator('#explain-text').textContent(),
      await page.evaluate(() => window.studio.report().explainText));
  });

  // The mistakes in the text are listed under the table in the words
  // lumivex-host prints for the same file.
  test('mistakes in the settings text are told, in lumivex-host\'s words', TIMEOUT, async () => {
    const page = await open('');
    const mistakes = () => page.locator('#mistakes li').allTextContents();
    const cases = [
      ['[Setup]\nPanelTyp=4\nPanelDimension=5\nPanelCount=abc\n', [
        'PanelTyp is not a key; did you mean PanelType?',
        'PanelDimension=5 is out of range (accepted: 0 to 3); the plug-in uses 1',
        'PanelCount=abc is not a number (accepted: 0 or more); the plug-in uses 8']],
      ['[Set Up]\nPanelType=4\n', ['section [Set Up] looks like [Setup], but only [Setup] is read']],
    ];
    for (const [settings, want] of cases) {
      await page.locator('#ini').fill(settings);
      await drawn(page);
      assert.deepEqual(await mistakes(page), want);
      assert.deepEqual(want, nativeSummaryOf(settings).mistakes);
    }
    await page.locator('#ini').fill('[Setup]\nPanelType=4\n');
    await drawn(page);
    assert.equal(await page.locator('#mistakes').isHidden(), true);
    assert.equal(await page.locator('#view-mistakes').isHidden(), true);
  });

  // A mistake is seen where it is typed, right under the text box, and over
  // the view whose shape it changed; a flood of them is summed up as
  // lumivex-host sums it up, and text from the file is shown with its control
  // characters written out.
  test('mistakes are told under the text box and over the view, twenty at most', TIMEOUT,
    async () => {
      const page = await open('');
      const many = `[Setup]\n${Array.from({ length: 30 }, (_, i) => `Bad${i}=1\n`).join('')}`;
      const cases = [
        ['[Setup]\nPanelTyp=4\n', ['PanelTyp is not a key; did you mean PanelType?']],
        [many, [...Array.from({ length: 20 }, (_, i) => `Bad${i} is not a key of [Setup]`),
          'and 10 more mistakes']],
        ['[Setup]\n\x1b]0;PWNED\x07\x1b[2J=1\nPanelType=\x1b[31m\n', [
          '\\x1b]0;PWNED\\a\\x1b[2J is not a key of [Setup]',
          'PanelType=\\x1b[31m is not a number (accepted: any integer); the plug-in uses 0']],
        [`[Setup]\nPanelT${'y'.repeat(100000)}=1\n`,
          [`"PanelT${'y'.repeat(58)}\u2026" (100006 bytes) is not a key of [Setup]`]],
      ];
      for (const [settings, want] of cases) {
        await page.locator('#ini').fill(settings);
        await drawn(page);
        assert.deepEqual(await page.locator('#mistakes li').allTextContents(), want);
        assert.deepEqual(await page.locator('#view-mistakes li').allTextContents(), want);
        assert.deepEqual(want, nativeSummaryOf(settings).mistakes);
        assert.equal(await page.locator('#view-mistakes').isVisible(), true);
        // Right under the text box, not a page-scroll below it.
        const box = await page.locator('#ini').boundingBox();
        const list = await page.locator('#mistakes').boundingBox();
        assert.ok(list.y >= box.y + box.height && list.y < box.y + box.height + 40,
          `the list starts ${list.y - box.y - box.height} px under the text box`);
      }
      const shown = await page.evaluate(() => document.body.innerText);
      assert.doesNotMatch(shown, /[\x00-\x08\x0b-\x1f\x7f]/);
    });

  // The notes on a link's refused values are about the text the link gave:
  // once the text is another, they are gone.
  test('a refused link value is said until the text is changed', TIMEOUT, async () => {
    const page = await open('?PanelCount=4%0APanelType=3&PanelType=2&PanelHeight=%1B%5B2J%07');
    await drawn(page);
    assert.match((await notes(page))[0], /^the link's PanelCount="4\\nPanelType=3" was refused/);
    // Written out as lumivex-host writes out text from input.
    assert.match((await notes(page))[1], /^the link's PanelHeight="\\x1b\[2J\\a" was refused/);
    await page.locator('#ini').fill('[Setup]\nPanelType=2\nPanelCount=4\n');
    await drawn(page);
    assert.equal(await page.locator('#notes').isHidden(), true);
  });

  // The notes are lumivex-host's, as its summary prints them for the same
  // settings file; the legend names units without faces as its picture does.
  test('when units or faces are missing the page says why, in lumivex-host\'s words',
    TIMEOUT, async () => {
      const page = await open('?PanelType=9');
      assert.deepEqual(await notes(page), ['no unit placed: PanelType 9 is no layout preset (0 to 6)']);
      assert.deepEqual(await notes(page), nativeSummaryOf(await text(page)).notes);
      assert.deepEqual(await legend(page), []);
      assert.equal(await page.locator('#PanelType-select').inputValue(), '9');
      await page.locator('#PanelType-select').selectOption('4');
      await page.locator('#PanelDimension-range').fill('2');
      await page.locator('#PanelCount-number').fill('5');
      await page.locator('#PanelHeight-number').fill('3');
      await drawn(page);
      assert.equal(await text(page),
        '[Setup]\nPanelType=4\nPanelDimension=2\nPanelCount=5\nPanelHeight=3\n');
      assert.deepEqual(await notes(page), nativeSummaryOf(await text(page)).notes);
      assert.equal((await notes(page)).length, 2);
      assert.deepEqual(await legend(page), ['unit 0 (no faces)', 'unit 1 (no faces)']);
      await page.locator('#PanelType-select').selectOption('1');
      await page.locator('#PanelHeight-number').fill('2');
      await drawn(page);
      assert.equal(await page.locator('#notes').isHidden(), true);
      assert.deepEqual(await legend(page), ['unit 0', 'unit 1']);
    });

  test('dragging turns the view about the shape, z kept up', TIMEOUT, async () => {
    const page = await open('?PanelType=3&PanelDimension=2');
    const camera = () => page.evaluate(() => {
      const { camera, controls } = window.studio.view;
      return { position: camera.position.toArray(), up: camera.up.toArray(),
        distance: camera.position.distanceTo(controls.target) };
    });
    const start = await camera();
    const before = await picture(page);
    const box = await page.locator('#view').boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 10; ++i) {
      await page.mouse.move(x + i * 18, y + i * 4);
    }
    await page.mouse.up();
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    const end = await camera();
    assert.notDeepEqual(end.position, start.position, 'the view did not turn');
    assert.ok(Math.abs(end.distance - start.distance) < 1e-9, 'the drag moved the camera nearer or farther');
    assert.deepEqual(end.up, [0, 0, 1]);
    assert.ok(!(await picture(page)).equals(before), 'the picture did not turn');
  });

  test('the downloaded settings file makes, in the native library, the record the page drew',
    TIMEOUT, async () => {
      const page = await open('?PanelType=4&PanelDimension=2&PanelCount=5&PanelTwisted=1');
      await page.locator('#PanelHeight-number').fill('1');
      await drawn(page);
      const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lumivex-download-'));
      const save = async (button) => {
        const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
        const file = path.join(scratch, download.suggestedFilename());
        await download.saveAs(file);
        return file;
      };
      const iniFile = await save('#download-ini');
      assert.equal(path.basename(iniFile), 'lumivex-4-2-5-1-t.ini');
      assert.equal(fs.readFileSync(iniFile, 'utf8'), await text(page));
      const native = runNative(iniFile);

      // The whole record - header, every point, every group number - as the
      // module's JSON export writes it, and the mesh as OBJ, downloaded.
      assert.equal(await page.evaluate(() => window.studio.exportText('json')),
        native.exports.json.toString());
      // The meshes, downloaded, named by their settings: the glTF, and the
      // OBJ with the material file it names, both from one button.
      const glb = await save('#download-glb');
      assert.equal(path.basename(glb), 'lumivex-4-2-5-1-t.glb');
      assert.ok(fs.readFileSync(glb).equals(native.exports.glb), 'the glb download differs from lumivex-host\'s');
      const print = await save('#download-3mf');
      assert.equal(path.basename(print), 'lumivex-4-2-5-1-t.3mf');
      assert.ok(fs.readFileSync(print).equals(native.exports['3mf']), 'the 3mf download differs from lumivex-host\'s');
      // Every button of the formats table's downloads, named and written alike.
      const formats = await page.evaluate(() => window.studio.about.formats);
      for (const format of formats.filter((f) => f.companion === '')) {
        if (await page.locator(`#download-${format.name}`).count() === 0) {
          continue; // written only beside another format
        }
        const file = await save(`#download-${format.name}`);
        assert.equal(path.basename(file), `lumivex-4-2-5-1-t${format.extension}`);
        assert.ok(fs.readFileSync(file).equals(native.exports[format.name]),
          `the ${format.name} download differs from lumivex-host's`);
      }
      const both = new Promise((resolve) => {
        const got = [];
        const take = (download) => {
          got.push(download);
          if (got.length === 2) {
            page.off('download', take);
            resolve(got);
          }
        };
        page.on('download', take);
      });
      await page.click('#download-obj');
      const files = {};
      for (const download of await both) {
        files[download.suggestedFilename()] = path.join(scratch, download.suggestedFilename());
        await download.saveAs(files[download.suggestedFilename()]);
      }
      assert.deepEqual(Object.keys(files).sort(), ['lumivex-4-2-5-1-t.mtl', 'lumivex-4-2-5-1-t.obj']);
      assert.equal(fs.readFileSync(files['lumivex-4-2-5-1-t.obj'], 'utf8'),
        native.exports.obj.toString().replace('mtllib shape.mtl\n', 'mtllib lumivex-4-2-5-1-t.mtl\n'));
      assert.ok(fs.readFileSync(files['lumivex-4-2-5-1-t.mtl']).equals(native.exports.mtl));

      // What the view draws: each face of the module's shape, a quad as the
      // triangles (a, b, c) and (a, c, d), at its point; and those faces are
      // the native OBJ's, corner for corner.
      const { positions, corners, points } = await page.evaluate(() => ({
        positions: Array.from(window.studio.view.drawnPositions()),
        corners: window.studio.corners(),
        points: window.studio.points(),
      }));
      assert.ok(corners.length > 0);
      const expected = [];
      const faces = [];
      for (let f = 0; f < corners.length; f += 4) {
        const face = corners.slice(f, f + 4).filter((c) => c >= 0);
        for (let t = 1; t + 1 < face.length; ++t) {
          for (const c of [face[0], face[t], face[t + 1]]) {
            expected.push(...points.slice(c * 3, c * 3 + 3).map(Math.fround));
          }
        }
        faces.push(JSON.stringify(face.map((c) => points.slice(c * 3, c * 3 + 3))));
      }
      assert.deepEqual(positions, expected);
      const objLines = native.exports.obj.toString().split('\n');
      // The OBJ's y is up: its (a, b, c) is the shape's (a, -c, b).
      const vertices = objLines.filter((line) => line.startsWith('v '))
        .map((line) => line.split(' ').slice(1).map(Number)).map(([a, b, c]) => [a, -c, b]);
      const nativeFaces = objLines.filter((line) => line.startsWith('f '))
        .map((line) => JSON.stringify(line.split(' ').slice(1).map((c) => vertices[Number(c) - 1])));
      assert.deepEqual(faces.sort(), nativeFaces.sort());
      fs.rmSync(scratch, { recursive: true, force: true });
    });
});

// lumivex-host run on settings (text) with args, in a scratch folder: its
// exit code, standard error and the files it wrote there, by name.
function nativeRun(settings, args) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lumivex-print-'));
  try {
    fs.writeFileSync(path.join(scratch, 'shape.ini'), settings);
    const run = spawnSync(nativeHost(), ['shape.ini', '--quiet', ...args], { cwd: scratch, encoding: 'utf8' });
    const files = Object.fromEntries(fs.readdirSync(scratch).filter((name) => name !== 'shape.ini')
      .map((name) => [name, fs.readFileSync(path.join(scratch, name))]));
    return { status: run.status, stderr: run.stderr, files };
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

describe('the print options', () => {
  const field = (page, title) => page.getByRole('textbox', { name: new RegExp(`^${title.replace(/[()]/g, '\\$&')}`) });
  const distinctColours = (page) => page.evaluate(() => {
    const all = window.studio.view.drawnColours();
    const seen = new Set();
    for (let i = 0; i < all.length; i += 3) {
      seen.add(`${all[i]},${all[i + 1]},${all[i + 2]}`);
    }
    return seen.size;
  });

  test('set in labelled fields and carried by the link, they give lumivex-host\'s --3mf bytes', TIMEOUT, async () => {
    const page = await open('?PanelType=4&PanelDimension=2&PanelCount=5&PanelTwisted=1');
    assert.equal(await page.locator('#print-options').getAttribute('open'), null);
    await page.locator('#print-options summary').click();
    const set = [['Thickness (mm)', '0.8', '--thickness'], ['Print size (mm)', '120', '--print-size'],
      ['Filaments', '2', '--filaments'], ['Base (mm)', '0.6', '--base']];
    for (const [title, value] of set) {
      await field(page, title).fill(value);
    }
    const query = '?PanelType=4&PanelDimension=2&PanelCount=5&PanelTwisted=1&thickness=0.8&print-size=120' +
      '&filaments=2&base=0.6';
    await expectLink(page, query);
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lumivex-download-'));
    const save = async (button) => {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
      const file = path.join(scratch, download.suggestedFilename());
      await download.saveAs(file);
      return fs.readFileSync(file);
    };
    const options = set.flatMap(([, value, option]) => [option, value]);
    const native = nativeRun(await text(page), ['--3mf', 'shape.3mf', '--stl', 'shape.stl', ...options]);
    assert.equal(native.status, 0, native.stderr);
    assert.ok((await save('#download-3mf')).equals(native.files['shape.3mf']),
      'the 3mf download differs from lumivex-host --3mf with the same options');
    // An STL with a thickness is the solids, as lumivex-host --stl --thickness writes them.
    assert.ok((await save('#download-stl')).equals(native.files['shape.stl']),
      'the stl download differs from lumivex-host --stl --thickness');
    // The defaults' bytes differ: the options were used.
    const plain = nativeRun(await text(page), ['--3mf', 'shape.3mf']);
    assert.ok(!plain.files['shape.3mf'].equals(native.files['shape.3mf']));
    fs.rmSync(scratch, { recursive: true, force: true });

    // The link opens them again, the options open, the footing and the
    // filaments shown.
    const again = await open(query);
    for (const [title, value] of set) {
      assert.equal(await field(again, title).inputValue(), value);
    }
    assert.equal(await again.locator('#print-options').getAttribute('open'), '');
    assert.deepEqual(await legend(again), ['unit 0 · filament 1', 'unit 1 · filament 2', 'unit 2 · filament 1']);
    assert.equal(await again.evaluate(() => window.studio.view.footing !== null), true);
    assert.equal(await distinctColours(again), 2);
    await field(again, 'Filaments').fill('1');
    await drawn(again);
    assert.equal(await distinctColours(again), 1);
    // Closed, the view shows the units again, without the footing.
    await again.locator('#print-options summary').click();
    await drawn(again);
    assert.equal(await again.evaluate(() => window.studio.view.footing), null);
    assert.equal(await distinctColours(again), 3);
    assert.deepEqual(await legend(again), ['unit 0', 'unit 1', 'unit 2']);
  });

  // What lumivex-host refuses is said in its words, and nothing is made of it.
  test('a value lumivex-host refuses is said in its words and waits the downloads', TIMEOUT, async () => {
    const page = await open('?PanelType=2&print-size=0');
    const cases = [['Thickness (mm)', '--thickness', '0.1'], ['Thickness (mm)', '--thickness', 'abc'],
      ['Thickness (mm)', '--thickness', '-1'], ['Thickness (mm)', '--thickness', '1e400'],
      ['Print size (mm)', '--print-size', '10001'], ['Filaments', '--filaments', '0'],
      ['Filaments', '--filaments', '1.5'], ['Filaments', '--filaments', '65'], ['Base (mm)', '--base', '11']];
    const status = (option) => page.locator(`#print-${option.slice(2)}-status`).textContent();
    assert.equal(await status('--print-size'), '--print-size: 0 mm is not from 1 to 10000 mm');
    await field(page, 'Print size (mm)').fill('');
    for (const [title, option, value] of cases) {
      await field(page, title).fill(value);
      const native = nativeRun(await text(page), ['--3mf', 'shape.3mf', option, value]);
      assert.equal(native.status, 2);
      assert.equal(`lumivex-host: ${await status(option)} (see --help)\n`, native.stderr);
      assert.equal(await page.locator('#download-3mf').isDisabled(), true);
      assert.match(await page.locator('#downloads-why').textContent(), /^lumivex-host refuses the print options/);
      await field(page, title).fill('');
      assert.equal(await status(option), '');
    }
    assert.equal(await page.locator('#download-3mf').isDisabled(), false);
  });
});

describe('the studio in a browser without WebGL', () => {
  test('runs the plug-in and says that it cannot draw', TIMEOUT, async () => {
    const plain = await launchStudioBrowser(origin, { flags: ['--disable-3d-apis'] });
    try {
      const { page, errors } = await openStudio(plain.context, `${origin}?PanelType=2`);
      assert.match(await page.locator('.no-view').textContent(), /^This browser cannot draw the shape/);
      await page.locator('#PanelCount-range').focus();
      await page.keyboard.press('ArrowRight');
      assert.equal(await text(page), '[Setup]\nPanelType=2\nPanelCount=9\n');
      assert.match(await page.locator('#summary').textContent(), /^units placed: 2 of 2 /);
      // three.js says on the console that it found no WebGL; nothing else may fail.
      assert.deepEqual(errors.filter((e) => !/^THREE.WebGLRenderer: /.test(e)), []);
      assert.deepEqual(plain.offsite, []);
    } finally {
      await plain.close();
    }
  });
});
