// Takes the README's picture of the studio: serves build/studio, opens it in
// Debian's Chromium with settings (and print options, which opens them),
// saves them as a named preset, and writes a PNG of the page down to the
// end of its panel.
//   node web/tools/screenshot.mjs [OUT.png [QUERY [PRESET]]]
// (default docs/studio.png, the README's settings on a footing of two
// filaments, and a preset named for them)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchStudioBrowser, openStudio } from '../test/chromium.mjs';
import { serveStudio } from '../serve.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const out = process.argv[2] ?? path.join(root, 'docs', 'studio.png');
const query = process.argv[3] ??
  '?PanelType=4&PanelDimension=2&PanelCount=5&PanelHeight=2&PanelTwisted=1&filaments=2&base=0.6';
const preset = process.argv[4] ?? 'Three twisted, two filaments';
const { server, url } = await serveStudio(path.join(root, 'build', 'studio'), 0);
const browser = await launchStudioBrowser(url, { width: 1280, height: 1040 });
try {
  const { page, errors } = await openStudio(browser.context, `${url}${query}`);
  if (preset) {
    await page.locator('#preset-name').fill(preset);
    await page.locator('#preset-save').click();
    await page.locator('#preset-said').evaluate((said) => { said.textContent = ''; });
    await page.locator('#preset-name').fill('');
    await page.locator('#preset-name').blur();
  }
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  // The page down to the end of the panel (the presets), the table under it left out.
  await page.evaluate(() => window.scrollTo(0, 0));
  const panel = await page.locator('.panel').boundingBox();
  await page.screenshot({ path: out, fullPage: true, clip: { x: 0, y: 0, width: 1280, height: Math.ceil(panel.y + panel.height + 12) } });
  if (errors.length > 0 || browser.offsite.length > 0) {
    throw new Error(`the page failed: ${[...errors, ...browser.offsite].join('; ')}`);
  }
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  server.close();
}
