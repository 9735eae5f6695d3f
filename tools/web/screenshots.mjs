// Screenshots of the web page in Debian's chromium, headless, to look at:
// the prompt, the board, help and full screen, as PNG files in OUT.
//
//   node tools/web/screenshots.mjs [SITE] [OUT]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const out = path.resolve(process.argv[3] || 'web-screenshots');
const { chromium } = createRequire(path.join(here, 'node_modules', 'x.js'))('playwright-core');
fs.mkdirSync(out, { recursive: true });

const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', site],
  { stdio: ['ignore', 'pipe', 'ignore'] });
process.on('exit', () => server.kill()); // whatever happens below
const url = await new Promise((resolve, reject) => {
  let text = '';
  server.stdout.on('data', (d) => {
    text += d;
    const m = /port (\d+)/.exec(text);
    if (m) resolve(`http://127.0.0.1:${m[1]}/`);
  });
  setTimeout(() => reject(new Error('no web server')), 20000);
});
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', timeout: 60000,
  args: ['--no-sandbox', '--mute-audio'] });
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
