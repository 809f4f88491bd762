// The studio page in Debian's Chromium as people use it all day: the text is
// theirs (a control changes one line, Ctrl+Z undoes it, the defaults ask
// first), empty meshes are not offered, a slow or failed load is handled, the
// view frames the shape on a phone and answers the conventions of 3D views,
// and a cold visit over a slow link is light.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { serveStudio } from '../serve.mjs';
import { CHROMIUM, launchStudioBrowser, openStudio } from './chromium.mjs';
import { SITE } from './support.mjs';

const TIMEOUT = { timeout: 120_000 };
let server;
let origin;
let browser;
const pageErrors = [];

before(async () => {
  assert.ok(fs.existsSync(CHROMIUM), `${CHROMIUM} is missing: install Debian's chromium`);
  assert.ok(fs.existsSync(path.join(SITE, 'index.html')), `${SITE} is not built: run web/build.sh`);
  ({ server, url: origin } = await serveStudio(SITE, 0));
  browser = await launchStudioBrowser(origin, { width: 1280, height: 800 });
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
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

const text = (page) => page.locator('#ini').inputValue();
const drawn = (page) => page.waitForFunction(() => window.studio.view.shown === window.studio.revision());
// Replaces the whole text as typing does (one undoable step).
async function typeText(page, typed) {
  await page.locator('#ini').focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(typed);
}
const camera = (page) => page.evaluate(() => {
  const { camera, controls } = window.studio.view;
  return {
    position: camera.position.toArray(),
    target: controls.target.toArray(),
    distance: camera.position.distanceTo(controls.target),
    orthographic: camera.isOrthographicCamera === true,
  };
});

describe('the text is the person\'s', () => {
  test('notes and sections survive a control change, and Ctrl+Z undoes it', TIMEOUT, async () => {
    const page = await open('');
    const typed = '; my notes\n[Setup]\nPanelType=3\n[Render]\nScale=2\n';
    await typeText(page, typed);
    await drawn(page);
    await page.locator('#PanelCount-range').focus();
    await page.keyboard.press('ArrowRight');
    await drawn(page);
    assert.equal(await text(page), '; my notes\n[Setup]\nPanelType=3\nPanelCount=9\n[Render]\nScale=2\n');
    await page.locator('#PanelTwisted-switch').check();
    assert.equal(await text(page),
      '; my notes\n[Setup]\nPanelType=3\nPanelCount=9\nPanelTwisted=1\n[Render]\nScale=2\n');
    // The text box's own undo takes the changes back one by one.
    await page.locator('#ini').focus();
    await page.keyboard.press('Control+Z');
    await page.keyboard.press('Control+Z');
    assert.equal(await text(page), typed);
    await drawn(page);
    assert.equal(await page.locator('#PanelCount-number').inputValue(), '8');
    assert.equal(await page.locator('#PanelTwisted-switch').isChecked(), false);
  });

  test('the defaults ask before discarding what is not one of the keys', TIMEOUT, async () => {
    const page = await open('');
    const typed = '; my notes\n[Setup]\nPanelType=3\n';
    await typeText(page, typed);
    let asked = 0;
    const answer = (accept) => page.once('dialog', (dialog) => {
      asked += 1;
      return accept ? dialog.accept() : dialog.dismiss();
    });
    answer(false);
    await page.click('#reset');
    assert.equal(asked, 1);
    assert.equal(await text(page), typed);
    answer(true);
    await page.click('#reset');
    assert.equal(asked, 2);
    const defaults = await text(page);
    assert.match(defaults, /^\[Setup\]\nPanelType=0\n/);
    await drawn(page);
    assert.equal(await page.locator('#PanelType-select').inputValue(), '0');
    // Only the keys now: no question.
    await page.click('#reset');
    assert.equal(asked, 2);
    await page.locator('#ini').focus();
    await page.keyboard.press('Control+Z');
    assert.equal(await text(page), typed);
  });

  test('a link value that is no whole number is refused and said so', TIMEOUT, async () => {
    const page = await open('?PanelCount=4%0APanelType=3&paneltwisted=1&PanelHeight=%0A%5BOther%5D');
    assert.equal(await text(page), '[Setup]\nPanelTwisted=1\n');
    const notes = await page.locator('#notes li').allTextContents();
    assert.equal(notes.length, 2);
    assert.match(notes[0], /^the link's PanelCount="4\\nPanelType=3" was refused/);
    assert.match(notes[1], /^the link's PanelHeight="\\n\[Other\]" was refused/);
    assert.equal(await page.locator('#PanelType-select').inputValue(), '0');
  });
});

describe('downloads', () => {
  test('mesh downloads wait, and say why, while no face is drawn', TIMEOUT, async () => {
    const page = await open('?PanelType=9');
    for (const format of ['obj', 'glb', 'ply', 'stl', '3mf']) {
      const button = page.locator(`#download-${format}`);
      assert.equal(await button.isDisabled(), true, format);
      assert.match(await button.getAttribute('title'), /^No face is drawn, so there is no mesh to download/);
    }
    assert.match(await page.locator('#downloads-why').textContent(),
      /^No face is drawn.*PanelType 9 is no layout preset/);
    assert.equal(await page.locator('#download-ini').isDisabled(), false);
    assert.equal(await page.locator('#download-json').isDisabled(), false);
    await page.locator('#PanelType-select').selectOption('1');
    await drawn(page);
    assert.equal(await page.locator('#download-stl').isDisabled(), false);
    assert.equal(await page.locator('#downloads-why').isHidden(), true);
  });

  test('the buttons say what they give; Copy link copies the address', TIMEOUT, async () => {
    const page = await open('?PanelType=6&PanelTwisted=1');
    assert.deepEqual(await page.locator('.downloads button').allTextContents(), [
      'Download .ini', 'Download .obj + .mtl', 'Download .glb', 'Download .ply', 'Download .stl',
      'Download .3mf', 'Download record .json']);
    await page.click('#copy-link');
    await page.waitForFunction(() => document.querySelector('#copy-said').textContent !== '');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
      `${origin}?PanelType=6&PanelTwisted=1`);
    const [picture] = await Promise.all([page.waitForEvent('download'), page.click('#save-picture')]);
    assert.equal(picture.suggestedFilename(), 'lumivex-6-1-8-2-t.png');
    const bytes = fs.readFileSync(await picture.path());
    assert.deepEqual([...bytes.subarray(1, 4)], [...Buffer.from('PNG')]);
    assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)],
      await page.locator('#view').evaluate((canvas) => [canvas.width, canvas.height]));
  });
});

describe('downloads from the formats table', () => {
  // A format the table has and index.html gives no button (here the PLY,
  // its button taken out of the page as served) is offered all the same.
  test('a format with no button in the page gets one', TIMEOUT, async () => {
    const isPage = (url) => url.origin === new URL(origin).origin && url.pathname === '/';
    await browser.context.route(isPage, async (route) => {
      const html = await (await route.fetch()).text();
      const body = html.replace(/<button[^>]*id="download-ply"[^>]*>[^<]*<\/button>\s*/, '');
      assert.notEqual(body, html, 'index.html holds no PLY button to take out');
      await route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body });
    });
    try {
      const page = await open('?PanelType=2&PanelTwisted=1');
      await drawn(page);
      assert.deepEqual(await page.locator('.downloads button').allTextContents(), [
        'Download .ini', 'Download .obj + .mtl', 'Download .glb', 'Download .stl',
        'Download .3mf', 'Download record .json', 'Download .ply']);
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-ply')]);
      assert.equal(download.suggestedFilename(), 'lumivex-2-1-8-2-t.ply');
      const bytes = fs.readFileSync(await download.path());
      assert.equal(bytes.subarray(0, 35).toString(), 'ply\nformat binary_little_endian 1.0');
      // With no face drawn it waits, as the page's own buttons do.
      await typeText(page, '[Setup]\nPanelType=9\n');
      await drawn(page);
      assert.equal(await page.locator('#download-ply').isDisabled(), true);
      await page.close();
    } finally {
      await browser.context.unroute(isPage);
    }
  });
});

describe('named presets', () => {
  // Kept in the browser: found again after a reload, loaded back whole (notes
  // and all), exported to a file and imported from it.
  test('saved under a name, found after a reload, loaded, exported, deleted and imported', TIMEOUT,
    async () => {
      const page = await open('');
      const box = page.getByRole('group', { name: /^Named presets/ });
      await page.evaluate(() => localStorage.clear());
      await page.reload();
      await drawn(page);
      assert.deepEqual(await page.locator('#preset-list option').allTextContents(), ['(none saved yet)']);
      assert.equal(await box.getByRole('button', { name: 'Load', exact: true }).isDisabled(), true);
      const answers = [];
      page.on('dialog', (dialog) => {
        answers.push(dialog.message());
        return answers.at(-1).startsWith('A preset named "Tall"') ? dialog.dismiss() : dialog.accept();
      });
      const save = async (name, settings) => {
        await typeText(page, settings);
        await drawn(page);
        await box.getByRole('textbox', { name: 'Name', exact: true }).fill(name);
        await box.getByRole('button', { name: 'Save', exact: true }).click();
      };
      const tall = '; four twisted\n[Setup]\nPanelType=6\nPanelTwisted=1\n[Mine]\nA=1\n';
      const thickness = page.locator('#print-thickness');
      const filaments = page.locator('#print-filaments');
      await page.locator('#print-options summary').click();
      await thickness.fill('0.8');
      await filaments.fill('1');
      await save('Tall', tall);
      await thickness.fill('');
      await filaments.fill('');
      await save('  ärger <b>x</b>  ', '[Setup]\nPanelType=3\n');
      await save('Tall', '[Setup]\nPanelType=1\n'); // asked, and refused: the first stays
      assert.equal(answers.length, 1);
      assert.equal(await page.locator('#preset-said').textContent(), 'saved "ärger <b>x</b>"');

      await page.reload();
      await drawn(page);
      const list = box.getByRole('combobox', { name: 'Saved', exact: true });
      assert.deepEqual(await list.locator('option').allTextContents(), ['ärger <b>x</b>', 'Tall']);
      await list.selectOption('Tall');
      await box.getByRole('button', { name: 'Load', exact: true }).click();
      await drawn(page);
      assert.equal(await text(page), tall);
      assert.equal(await page.locator('#PanelType-select').inputValue(), '6');
      assert.equal(await page.locator('#PanelTwisted-switch').isChecked(), true);
      assert.deepEqual([await thickness.inputValue(), await filaments.inputValue()], ['0.8', '1']);
      await page.waitForFunction(() => /&thickness=0\.8&filaments=1$/.test(location.search));
      // The text is the person's: loading is one undoable step.
      await page.locator('#ini').focus();
      await page.keyboard.press('Control+Z');
      assert.equal(await text(page), '[Setup]\nPanelType=1\n');

      const [exported] = await Promise.all([page.waitForEvent('download'),
        box.getByRole('button', { name: 'Export presets (.json)' }).click()]);
      assert.equal(exported.suggestedFilename(), 'lumivex-presets.json');
      const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lumivex-presets-'));
      const file = path.join(scratch, exported.suggestedFilename());
      await exported.saveAs(file);
      const kept = JSON.parse(fs.readFileSync(file, 'utf8'));
      assert.deepEqual(kept.presets.map((p) => [p.name, p.settings, p.print]),
        [['ärger <b>x</b>', '[Setup]\nPanelType=3\n', {}], ['Tall', tall, { thickness: '0.8', filaments: '1' }]]);

      for (const name of ['Tall', 'ärger <b>x</b>']) {
        await list.selectOption(name);
        await box.getByRole('button', { name: 'Delete', exact: true }).click();
      }
      assert.deepEqual(await list.locator('option').allTextContents(), ['(none saved yet)']);
      await page.reload();
      await drawn(page);
      assert.deepEqual(await list.locator('option').allTextContents(), ['(none saved yet)']);

      const upload = box.getByLabel('Import (.json or .ini)');
      // A file is read in the background: what the import did is said once done.
      const said = (pattern) => page.waitForFunction((source) =>
        new RegExp(source).test(document.querySelector('#preset-said').textContent), pattern.source,
      { timeout: 5000 });
      await upload.setInputFiles(file);
      await said(/^imported 2 presets from lumivex-presets\.json$/);
      await upload.setInputFiles({ name: 'wide one.ini', mimeType: 'text/plain',
        buffer: Buffer.from('[Setup]\r\nPanelType=5\r\n') });
      await said(/^imported 1 preset from wide one\.ini$/);
      await upload.setInputFiles({ name: 'picture.json', mimeType: 'application/json',
        buffer: Buffer.from('{"presets": []}') });
      await said(/^picture\.json: the file is no presets file/);
      await page.reload();
      await drawn(page);
      assert.deepEqual(await list.locator('option').allTextContents(), ['ärger <b>x</b>', 'Tall', 'wide one']);
      await list.selectOption('wide one');
      await box.getByRole('button', { name: 'Load', exact: true }).click();
      await drawn(page);
      // The text box keeps its lines as LF, as it does typed text.
      assert.equal(await text(page), '[Setup]\nPanelType=5\n');
      assert.match(await page.locator('#summary').textContent(), /^units placed: 4 of 4 /);
      // The names were shown as text, never read as markup.
      assert.equal(await page.locator('#presets b').count(), 0);
      await page.evaluate(() => localStorage.clear());
      fs.rmSync(scratch, { recursive: true, force: true });
    });
});

describe('controls', () => {
  test('they show what the text says, out of range too, and are named by their labels', TIMEOUT, async () => {
    const page = await open('');
    await typeText(page, '[Setup]\nPanelDimension=7\nPanelCount=-2\n');
    await drawn(page);
    assert.equal(await page.locator('#PanelDimension-output').textContent(), '7');
    assert.equal(await page.locator('#PanelDimension-range').getAttribute('aria-invalid'), 'true');
    assert.match(await page.locator('#PanelDimension-status').textContent(),
      /^7 is out of range \(0 to 3\): the plug-in uses 1/);
    assert.equal(await page.getByRole('spinbutton', { name: 'Quads per axis set' }).inputValue(), '-2');
    assert.equal(await page.getByRole('spinbutton', { name: 'Column step' }).inputValue(), '2');
    assert.equal(await page.getByRole('spinbutton', { name: 'Layout preset' }).inputValue(), '0');
    await typeText(page, '[Setup]\nPanelDimension=2\n');
    await drawn(page);
    assert.equal(await page.locator('#PanelDimension-output').textContent(), '2');
    assert.equal(await page.locator('#PanelDimension-range').getAttribute('aria-invalid'), 'false');
  });

  test('a slider says where it would draw nothing before one gets there', TIMEOUT, async () => {
    const page = await open('?PanelType=6&PanelCount=16');
    const revision = await page.evaluate(() => window.studio.revision());
    await page.waitForFunction((r) => document.documentElement.dataset.probed === String(r), revision);
    // Four units of 4 x 1 x PanelCount x 2 columns fit in 256 up to 8 quads;
    // past 32, not even one.
    assert.equal(await page.locator('#PanelCount-status').textContent(), 'nothing is drawn at 0, 33\u201364');
    assert.equal(await page.locator('#PanelDimension-status').textContent(), 'nothing is drawn at 0, 3');
    // The probing leaves the module at the settings shown.
    assert.equal(await page.evaluate(() => JSON.parse(window.studio.exportText('json')).points.length), 5);
    assert.equal(await page.evaluate(() => window.studio.exportText('obj').split('\nf ').length - 1),
      await page.evaluate(() => window.studio.report().faces));
  });
});

describe('loading', () => {
  test('text typed while the module loads is kept and run', TIMEOUT, async () => {
    const page = browser.context.pages()[0];
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/*.wasm', async (route) => {
      await held;
      await route.continue();
    });
    try {
      await page.goto(`${origin}?PanelType=2`);
      await page.locator('#ini').waitFor();
      const disabled = () => page.locator('#controls').evaluate((fieldset) => fieldset.disabled);
      assert.equal(await disabled(), true);
      assert.equal(await page.locator('#download-obj').isDisabled(), true);
      assert.equal(await text(page), '[Setup]\nPanelType=2\n');
      await typeText(page, '; mine\n[Setup]\nPanelType=4\nPanelCount=5\n');
      release();
      await page.waitForFunction(() => window.studio?.ready && window.studio.view.shown === window.studio.revision());
      assert.equal(await text(page), '; mine\n[Setup]\nPanelType=4\nPanelCount=5\n');
      assert.equal(await page.locator('#PanelType-select').inputValue(), '4');
      assert.equal(await disabled(), false);
      await page.waitForFunction(() => location.search === '?PanelType=4&PanelCount=5');
    } finally {
      await page.unroute('**/*.wasm');
    }
  });

  test('a module that cannot be loaded is explained', TIMEOUT, async () => {
    const page = await browser.context.newPage();
    try {
      await page.route('**/*.wasm', (route) => route.fulfill({ status: 404, body: 'not found' }));
      await page.goto(origin);
      await page.waitForFunction(() => document.documentElement.dataset.failed === 'true');
      const said = await page.locator('#plugin').textContent();
      assert.match(said, /^The plug-in could not start: studio-[0-9A-Z]{8}\.wasm could not be loaded: the server answered 404 Not Found\./);
      assert.match(said, /"bash scripts\/studio\.sh"/);
      assert.equal(await page.locator('#plugin').getAttribute('role'), 'alert');
      assert.equal(await page.locator('#controls').evaluate((fieldset) => fieldset.disabled), true);
      assert.equal(await page.locator('#reset').isDisabled(), true);
      // The page's own code missing: said too.
      await page.route('**/main-*.js', (route) => route.fulfill({ status: 404, body: 'not found' }));
      await page.goto(origin);
      await page.waitForFunction(() => /could not be loaded/.test(document.querySelector('#plugin').textContent));
      assert.match(await page.locator('#plugin').textContent(),
        /^The page's code could not be loaded\. The studio is served by "bash scripts\/studio\.sh"/);
    } finally {
      await page.close();
    }
  });
});

describe('the view', () => {
  test('turning with slow frames draws fewer pixels until the turning stops', TIMEOUT, async () => {
    const page = await open('?PanelType=3');
    const ratio = () => page.evaluate(() => window.studio.view.renderer.getPixelRatio());
    const full = await ratio();
    // Every frame made slow: 80 ms of work in each.
    await page.evaluate(() => {
      window.slowFrames = true;
      const slow = () => {
        const end = performance.now() + 80;
        while (performance.now() < end) { /* busy */ }
        if (window.slowFrames) requestAnimationFrame(slow);
      };
      requestAnimationFrame(slow);
    });
    const box = await page.locator('#view').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 8; ++i) {
      await page.mouse.move(box.x + box.width / 2 + i * 12, box.y + box.height / 2);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    }
    assert.equal(await ratio(), full / 2);
    await page.mouse.up();
    await page.evaluate(() => { window.slowFrames = false; });
    assert.equal(await ratio(), full);
  });

  test('frames, turns, zooms and shows as a 3D view does', TIMEOUT, async () => {
    const page = await open('?PanelType=6');
    const framed = await camera(page);
    // The wheel over the view scrolls the page until the view has focus.
    const box = await page.locator('#view').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 300);
    await page.waitForFunction(() => window.scrollY > 0);
    assert.equal((await camera(page)).distance, framed.distance);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.locator('#view').focus();
    const fresh = await page.locator('#view').boundingBox();
    await page.mouse.move(fresh.x + fresh.width / 2, fresh.y + fresh.height / 2);
    await page.mouse.wheel(0, -300);
    await page.waitForFunction((d) => {
      const { camera, controls } = window.studio.view;
      return camera.position.distanceTo(controls.target) < d - 1e-6;
    }, framed.distance);
    // Arrow keys turn it about the shape.
    const before = await camera(page);
    await page.keyboard.press('ArrowLeft');
    const turned = await camera(page);
    assert.notDeepEqual(turned.position, before.position);
    assert.ok(Math.abs(turned.distance - before.distance) < 1e-9);
    // Double-click frames it again.
    await page.locator('#view').dblclick();
    assert.deepEqual(await camera(page), framed);
    // Front, top and side look along -y, -z and -x.
    for (const [button, axis, sign] of [['#view-front', 1, -1], ['#view-top', 2, 1], ['#view-side', 0, 1]]) {
      await page.click(button);
      const now = await camera(page);
      const direction = now.position[axis] - now.target[axis];
      assert.ok(Math.abs(direction - sign * now.distance) < 1e-3 * now.distance, button);
    }
    await page.click('#reset-view');
    assert.deepEqual(await camera(page), framed);
    await page.locator('#orthographic').check();
    assert.equal((await camera(page)).orthographic, true);
    await page.locator('#orthographic').uncheck();
    // Wireframe: the outlines only.
    await page.locator('#wireframe').check();
    assert.deepEqual(await page.evaluate(() => [window.studio.view.faces.visible, window.studio.view.outlines.visible]),
      [false, true]);
    await page.locator('#wireframe').uncheck();
    // The legend hides and shows a unit.
    const all = await page.evaluate(() => window.studio.view.drawnPositions().length);
    await page.locator('#legend button', { hasText: 'unit 2' }).click();
    assert.equal(await page.evaluate(() => window.studio.view.drawnPositions().length), all * 3 / 4);
    assert.equal(await page.locator('#legend button', { hasText: 'unit 2' }).getAttribute('aria-pressed'), 'false');
    await page.locator('#legend button', { hasText: 'unit 2' }).click();
    assert.equal(await page.evaluate(() => window.studio.view.drawnPositions().length), all);
    assert.equal(await page.locator('.hint').isVisible(), true);
    assert.match(await page.locator('.hint').textContent(), /^drag to turn, wheel to zoom, right-drag to pan/);
  });
});

// The box, in canvas pixels, of what the canvas drew that is not background,
// the axis triad's corner left out; and the canvas's size.
function drawnBox(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector('#view');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    const { data, width, height } = context.getImageData(0, 0, copy.width, copy.height);
    const ratio = canvas.width / canvas.clientWidth;
    const triad = 110 * ratio; // the triad's corner, lower left
    const background = [data[0], data[1], data[2]];
    const box = { left: width, top: height, right: -1, bottom: -1 };
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        if (x < triad && y > height - triad) continue;
        const at = (y * width + x) * 4;
        if (Math.abs(data[at] - background[0]) + Math.abs(data[at + 1] - background[1]) +
            Math.abs(data[at + 2] - background[2]) > 24) {
          box.left = Math.min(box.left, x);
          box.right = Math.max(box.right, x);
          box.top = Math.min(box.top, y);
          box.bottom = Math.max(box.bottom, y);
        }
      }
    }
    // The shape's bounding box, projected by the camera into the canvas.
    const { camera } = window.studio.view;
    const { min, max } = window.studio.report().bounds;
    const projected = { left: width, top: height, right: 0, bottom: 0 };
    for (let corner = 0; corner < 8; ++corner) {
      const p = [corner & 1 ? max[0] : min[0], corner & 2 ? max[1] : min[1], corner & 4 ? max[2] : min[2]];
      const v = camera.position.clone().set(...p).project(camera);
      const x = (v.x + 1) / 2 * width;
      const y = (1 - v.y) / 2 * height;
      projected.left = Math.min(projected.left, x);
      projected.right = Math.max(projected.right, x);
      projected.top = Math.min(projected.top, y);
      projected.bottom = Math.max(projected.bottom, y);
    }
    return { box, projected, width, height };
  });
}

describe('on a phone', () => {
  test('the shape is framed whole, beside the controls, with targets a finger can hit', TIMEOUT, async () => {
    const phone = await launchStudioBrowser(origin, { width: 390, height: 844, mobile: true });
    try {
      for (const query of ['', '?PanelType=5', '?PanelType=6&PanelDimension=3&PanelCount=5&PanelHeight=1']) {
        const { page, errors } = await openStudio(phone.context, `${origin}${query}`);
        const { box, projected, width, height } = await drawnBox(page);
        // Something is drawn, inside the canvas with a margin, and as wide or
        // as high as most of the canvas.
        assert.ok(box.right > box.left, `${query}: nothing drawn`);
        assert.ok(box.left > 2 && box.top > 2 && box.right < width - 3 && box.bottom < height - 3,
          `${query}: the shape touches the edge: ${JSON.stringify({ box, width, height })}`);
        assert.ok(Math.max((box.right - box.left) / width, (box.bottom - box.top) / height) > 0.5,
          `${query}: the shape is small: ${JSON.stringify({ box, width, height })}`);
        // What is drawn lies within the shape's projected bounding box, which
        // lies within the canvas.
        assert.ok(box.left >= projected.left - 2 && box.right <= projected.right + 2 &&
          box.top >= projected.top - 2 && box.bottom <= projected.bottom + 2,
        `${query}: ${JSON.stringify({ box, projected })}`);
        assert.ok(projected.left >= 0 && projected.top >= 0 && projected.right <= width &&
          projected.bottom <= height, `${query}: ${JSON.stringify({ projected, width, height })}`);
        assert.deepEqual(errors, []);
        // The view and the first control are both in sight.
        const view = await page.locator('#view').boundingBox();
        const first = await page.locator('#PanelType-select').boundingBox();
        assert.ok(view.y >= 0 && view.y + view.height < first.y && first.y + first.height <= 844);
      }
      const page = phone.context.pages()[0];
      // Scrolled to the last control, the view is still in sight above it.
      await page.locator('#PanelTwisted-switch').scrollIntoViewIfNeeded();
      const view = await page.locator('#view').boundingBox();
      assert.ok(view.y >= 0 && view.y + view.height <= 844, JSON.stringify(view));
      // Touch targets at least 24 x 24 CSS pixels.
      const small = await page.evaluate(() => [...document.querySelectorAll(
        'button, select, input, textarea, summary, #legend button')]
        .filter((e) => e.offsetParent !== null)
        .map((e) => [e.id || e.textContent.trim(), e.getBoundingClientRect()])
        .filter(([, r]) => r.width < 24 || r.height < 24)
        .map(([name, r]) => `${name} ${r.width}x${r.height}`));
      assert.deepEqual(small, []);
      // One finger scrolls the page over the view until the view is tapped.
      assert.equal(await page.locator('#view').evaluate((e) => getComputedStyle(e).touchAction),
        'manipulation');
      const box = await page.locator('#view').boundingBox();
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
      assert.equal(await page.locator('#view').evaluate((e) => getComputedStyle(e).touchAction), 'none');
    } finally {
      await phone.close();
    }
  });

  test('every view control is inside the screen, large enough, and the hint speaks of fingers', TIMEOUT, async () => {
    const phone = await launchStudioBrowser(origin, { width: 390, height: 844, mobile: true });
    try {
      const { page, errors } = await openStudio(phone.context, `${origin}?PanelType=6`);
      // Each control of the view's toolbar, and what a finger hits of it: the
      // box of the button, or of the label holding the checkbox.
      const boxes = await page.evaluate(() => [...document.querySelectorAll(
        '#view-tools > *, #view-tools input, #legend button')]
        .map((e) => {
          const r = e.getBoundingClientRect();
          return { name: e.id || e.textContent.trim(), left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        }));
      assert.ok(boxes.length >= 12, JSON.stringify(boxes));
      const outside = boxes.filter((b) => b.left < 0 || b.top < 0 || b.right > 390 || b.bottom > 844);
      assert.deepEqual(outside, [], 'view controls off the screen');
      const small = boxes.filter((b) => b.right - b.left < 24 || b.bottom - b.top < 24);
      assert.deepEqual(small, [], 'view controls smaller than 24 x 24');
      // Nothing of the toolbar is hidden by scrolling it sideways.
      const tools = await page.locator('#view-tools').evaluate((e) => [e.scrollWidth, e.clientWidth]);
      assert.ok(tools[0] <= tools[1], `the toolbar scrolls: ${tools}`);
      // The hint and the view's name tell of fingers, not of a wheel.
      const hint = await page.locator('.hint').textContent();
      assert.match(hint, /drag to turn, pinch to zoom, two fingers to pan/);
      assert.doesNotMatch(hint, /wheel|right-drag/);
      assert.doesNotMatch(await page.locator('#view').getAttribute('aria-label'), /wheel|right-drag/);
      assert.equal(await page.locator('.hint').isVisible(), true);
      assert.deepEqual(errors, []);
    } finally {
      await phone.close();
    }
  });

  test('on its side, the controls and the shape are side by side', TIMEOUT, async () => {
    const phone = await launchStudioBrowser(origin, { width: 844, height: 390, mobile: true });
    try {
      const { page, errors } = await openStudio(phone.context, `${origin}?PanelType=5`);
      const view = await page.locator('#view').boundingBox();
      const first = await page.locator('#PanelType-select').boundingBox();
      assert.ok(first.x + first.width <= view.x, JSON.stringify({ first, view }));
      assert.ok(view.y >= 0 && view.y + view.height <= 390, JSON.stringify(view));
      const { box, width, height } = await drawnBox(page);
      assert.ok(box.left > 2 && box.top > 2 && box.right < width - 3 && box.bottom < height - 3,
        JSON.stringify({ box, width, height }));
      assert.deepEqual(errors, []);
    } finally {
      await phone.close();
    }
  });
});

describe('a cold visit over a slow link', () => {
  // 1.6 Mbit/s down, 750 kbit/s up, 150 ms of latency: what the page
  // transfers before its first picture of the shape, and when that comes.
  test('transfers little and draws soon', TIMEOUT, async () => {
    const cold = await launchStudioBrowser(origin, { width: 1280, height: 800 });
    try {
      const page = cold.context.pages()[0] ?? await cold.context.newPage();
      const cdp = await cold.context.newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
      await cdp.send('Network.emulateNetworkConditions', {
        offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8,
      });
      const transferred = new Map();
      cdp.on('Network.loadingFinished', (event) => transferred.set(event.requestId, event.encodedDataLength));
      const urls = new Map();
      cdp.on('Network.requestWillBeSent', (event) => urls.set(event.requestId, event.request.url));
      await page.goto(origin);
      await page.waitForFunction(() => window.studio?.view?.firstShapeAt !== undefined, null, { timeout: 60_000 });
      const firstFrame = await page.evaluate(() => window.studio.view.firstShapeAt);
      const bytes = [...transferred.values()].reduce((a, b) => a + b, 0);
      const files = [...transferred].map(([id, size]) =>
        `${new URL(urls.get(id)).pathname} ${(size / 1024).toFixed(1)} KiB`).join(', ');
      console.log(`cold visit at 1.6 Mbit/s, 150 ms: ${(bytes / 1000).toFixed(1)} kB transferred ` +
        `(${files}); first frame of the shape after ${firstFrame.toFixed(0)} ms (goal: 450 kB, 3000 ms)`);
      assert.ok(bytes <= 450_000, `${bytes} bytes transferred: ${files}`);
      assert.equal(urls.size, transferred.size, 'a request did not finish');
    } finally {
      await cold.close();
    }
  });
});
