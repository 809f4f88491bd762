// Takes the README's picture of the studio: serves build/studio, opens it in
// Debian's Chromium with settings and writes a PNG.
//   node web/tools/screenshot.mjs [OUT.png [QUERY]]
// (default docs/studio.png, and the README's settings)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchStudioBrowser, openStudio } from '../test/chromium.mjs';
import { serveStudio } from '../serve.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const out = process.argv[2] ?? path.join(root, 'docs', 'studio.png');
const query = process.argv[3] ?? '?PanelType=4&PanelDimension=2&PanelCount=5&PanelHeight=2&PanelTwisted=1';
const { server, url } = await serveStudio(path.join(root, 'build', 'studio'), 0);
const browser = await launchStudioBrowser(url, { width: 1280, height: 1040 });
try {
  const { page, errors } = await openStudio(browser.context, `${url}${query}`);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  await page.screenshot({ path: out });
  if (errors.length > 0 || browser.offsite.length > 0) {
    throw new Error(`the page failed: ${[...errors, ...browser.offsite].join('; ')}`);
  }
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  server.close();
}
