// The web page's music bench: with MIDI music chosen, the time from the last
// start-up answer to the board (which waits for the synthesizer and the
// SoundFont), over links of 9 and 1.6 Mbit/s with 40 ms of latency (CDP's
// network emulation, no cache), the answers typed at once and at a player's
// pace (a second each). Not a test: it prints its figures.
//
//   node bench/web/music_bench.mjs [SITE] [NODE_MODULES] [--pace=SECONDS]
import path from 'node:path';

import { launchChromium, serveSite } from '../../tools/web/site_browser.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const plain = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const paceArg = process.argv.find((a) => a.startsWith('--pace='));
const site = path.resolve(plain[0] || path.join(here, '../../build-web/site'));
const nodeModules = path.resolve(plain[1] || path.join(here, '../../tools/web/node_modules'));
const pace = paceArg ? Number(paceArg.split('=')[1]) : 1;

const links = [
  { name: '9 Mbit/s', bitsPerSecond: 9e6, goalMs: 2000 },
  { name: '1.6 Mbit/s', bitsPerSecond: 1.6e6, goalMs: 8000 },
];

const { server, url } = await serveSite(site);
const browser = await launchChromium(nodeModules, ['--autoplay-policy=no-user-gesture-required',
  '--mute-audio']);
const rows = [];
try {
  for (const link of links) {
    for (const seconds of [0, pace]) {
      // A first visit: no service worker yet (its fetches would not go
      // through the emulated link).
      const context = await browser.newContext({ viewport: { width: 960, height: 760 },
        serviceWorkers: 'block' });
      const page = await context.newPage();
      // When the last key went down, and when the board's sidebar first
      // showed (the screen's text for screen readers has it).
      await page.addInitScript(() => {
        window.addEventListener('keydown', () => { window.lastKeyAt = performance.now(); }, true);
        const watch = () => {
          const region = document.getElementById('screen-text');
          if (!region) return;
          new MutationObserver(() => {
            if (window.boardAt === undefined && /Health:/.test(region.textContent))
              window.boardAt = performance.now();
          }).observe(region, { subtree: true, childList: true, characterData: true });
        };
        document.addEventListener('DOMContentLoaded', watch);
      });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
      await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 40,
        downloadThroughput: link.bitsPerSecond / 8, uploadThroughput: link.bitsPerSecond / 8 });
      let bytes = 0;
      cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
      await page.goto(url, { timeout: 120000 });
      await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.lastPrompt,
        null, { timeout: 120000 });
      await page.locator('#screen').click();
      const keys = ['D', 'E', 'M', 'O', 'Enter', 'D', 'E', 'M', 'O', 'Enter', 'x', 'k', 'c', 'y', 'n', 'x'];
      for (const [i, k] of keys.entries()) {
        // A player reads the title and the questions: a pause before each
        // answer after the tune's name.
        if (i >= 10 && seconds) await page.waitForTimeout(seconds * 1000);
        await page.keyboard.press(k);
      }
      await page.waitForFunction(() => window.boardAt !== undefined, null, { timeout: 180000 });
      const ms = await page.evaluate(() => window.boardAt - window.lastKeyAt);
      const music = await page.evaluate(() => document.getElementById('status').textContent);
      rows.push({ link: link.name, seconds, ms, goal: link.goalMs, bytes, music });
      await context.close();
    }
  }
} finally {
  await browser.close();
  server.kill();
}
console.log(`QOR web music bench (${site}): the board after the last answer, music chosen`);
for (const r of rows) {
  const how = r.seconds ? `answers ${r.seconds} s apart` : 'answers at once   ';
  console.log(`  ${r.link.padEnd(10)} 40 ms  ${how}  ${(r.ms / 1000).toFixed(1).padStart(5)} s` +
    `   goal < ${r.goal / 1000} s   (${(r.bytes / 1048576).toFixed(1)} MB fetched; ${r.music})`);
}
