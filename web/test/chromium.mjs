// Debian's Chromium, driven by playwright-core, as the browser tests and the
// screenshot tool use it: headless, software WebGL, a fresh profile each time
// and none of the browser's own network traffic (this machine reaches no
// outside service, and the page must need none).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.LUMIVEX_CHROMIUM ?? '/usr/bin/chromium';

const FLAGS = [
  '--headless',
  '--disable-gpu',
  '--enable-unsafe-swiftshader',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// A browser context with a fresh profile; close() also removes the profile.
// Every request that does not go to origin is answered with a failure and
// recorded in offsite. flags are added to the browser's own.
// mobile: a phone's touch screen and page scaling.
export async function launchStudioBrowser(origin, { width = 1280, height = 900, flags = [], mobile = false } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lumivex-chromium-'));
  const args = [...FLAGS, ...flags];
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox'); // Chromium's sandbox refuses to run as root
  }
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args,
    // As a person's browser: it refuses to change the address too often.
    ignoreDefaultArgs: ['--disable-ipc-flooding-protection'],
    acceptDownloads: true,
    viewport: { width, height },
    ...(mobile ? { isMobile: true, hasTouch: true, deviceScaleFactor: 2 } : {}),
  });
  const offsite = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin) || url.startsWith('blob:') || url.startsWith('data:')) {
      return route.continue();
    }
    offsite.push(url);
    return route.abort();
  });
  return {
    context,
    offsite,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the studio at url and waits until its first run is shown; collects
// console errors and uncaught exceptions in errors.
export async function openStudio(context, url) {
  const page = context.pages()[0] ?? await context.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') {
      errors.push(message.text());
    }
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url);
  await page.waitForFunction(() => window.studio?.ready && window.studio.view.shown === window.studio.revision());
  return { page, errors };
}
