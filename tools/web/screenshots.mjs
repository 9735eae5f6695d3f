// Screenshots of the web page in Debian's chromium, headless, to look at:
// the prompt, the board, help and full screen, as PNG files in OUT.
//
//   node tools/web/screenshots.mjs [SITE] [OUT]
import fs from 'node:fs';
import path from 'node:path';

import { launchChromium, serveSite } from './site_browser.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const out = path.resolve(process.argv[3] || 'web-screenshots');
fs.mkdirSync(out, { recursive: true });

const { server, url } = await serveSite(site);
const browser = await launchChromium(path.join(here, 'node_modules'), ['--mute-audio']);
try {
  const page = await browser.newPage({ viewport: { width: 1024, height: 800 } });
  await page.goto(url, { timeout: 30000 });
  await page.waitForFunction(() => Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
  const shot = async (name) => {
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(out, name) });
    console.log(path.join(out, name));
  };
  await page.locator('#screen').click();
  for (const k of [...'DEMO', 'Enter']) await page.keyboard.press(k);
  await shot('prompt.png');
  for (const k of [...'DEMO', 'Enter', 'x', ...'kcny', 'x', 'ArrowRight', 'ArrowRight', 'ArrowUp']) {
    await page.keyboard.press(k);
  }
  await shot('board.png');
  await page.keyboard.press('h');
  await shot('help.png');
  await page.keyboard.press('Enter');
  await page.locator('#full').click();
  await page.waitForFunction(() => document.fullscreenElement, null, { timeout: 10000 });
  await shot('fullscreen.png');
} finally {
  await browser.close();
  server.kill();
}
