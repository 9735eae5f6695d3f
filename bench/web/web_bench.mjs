// The web page's bench: the site's size gzipped (without a SoundFont), the
// bytes sent to the first prompt, the time from navigation to it, the
// browser's CPU at rest on the board, and key to frame, in Debian's chromium
// headless. Not a test: it prints its figures. The CPU at rest against its
// peers, each in a second browser over the same seconds: a blank page (music
// off), and a page that loops the demo tune's WAV in an <audio> (music on;
// the WAV rendered by fluidsynth's file renderer on the site's SoundFont, at
// the page's gain; tools/install-deps.sh bench brings it).
//
//   node bench/web/web_bench.mjs [SITE] [NODE_MODULES] [--rest=SECONDS] [--keys=N]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import { launchChromium, serveSite } from '../../tools/web/site_browser.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const plain = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const option = (name, dflt) => {
  const a = process.argv.find((x) => x.startsWith(`--${name}=`));
  return a ? Number(a.split('=')[1]) : dflt;
};
const site = path.resolve(plain[0] || path.join(here, '../../build-web/site'));
const nodeModules = path.resolve(plain[1] || path.join(here, '../../tools/web/node_modules'));
const restSeconds = option('rest', 10);
const keyCount = option('keys', 40);

// ---- size: every file of the site, each gzipped as a server would send it
function siteFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? siteFiles(path.join(dir, e.name)) : [path.join(dir, e.name)]);
}
// What the page loads to start, what it loads only for MIDI music (the
// synthesizer; the SoundFont apart) and only to edit a world (the editor's
// program, qor-edit.*).
let gzipped = 0, raw = 0, midiGzipped = 0, soundFont = 0, editorGzipped = 0;
const sizes = [];
for (const f of siteFiles(site)) {
  const name = path.relative(site, f);
  const bytes = fs.readFileSync(f);
  if (/\.sf2$/i.test(f) || name.startsWith('soundfont/')) {  // the whole font, or cut
    soundFont += bytes.length;
    continue;
  }
  const z = /\.gz$/.test(f) ? bytes.length : zlib.gzipSync(bytes, { level: 9 }).length;
  if (name.startsWith('fluidsynth/')) {
    midiGzipped += z;
    continue;
  }
  if (name.startsWith('qor-edit.')) {
    editorGzipped += z;
    continue;
  }
  raw += bytes.length;
  gzipped += z;
  sizes.push(`${name} ${(z / 1024).toFixed(1)}`);
}

// ---- the browser's processes and their CPU time (ticks of /proc)
function cpuSeconds(rootPid) {
  const stats = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const s = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(d), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) });
    } catch (e) {
      // gone meanwhile
    }
  }
  const tree = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, s] of stats) if (!tree.has(pid) && tree.has(s.ppid)) tree.add(pid), (grew = true);
  }
  let ticks = 0;
  for (const pid of tree) ticks += stats.get(pid)?.ticks || 0;
  return ticks / 100;
}

// ---- the peers' pages, served as the site is
const peers = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-web-bench-'));
process.on('exit', () => fs.rmSync(peers, { recursive: true, force: true }));
fs.writeFileSync(path.join(peers, 'blank.html'), '<!doctype html><title>blank</title>\n');
fs.writeFileSync(path.join(peers, 'audio.html'),
  '<!doctype html><title>tune</title><audio src="tune.wav" loop autoplay></audio>\n');
const font = ['/usr/share/sounds/sf2/TimGM6mb.sf2'].find((f) => fs.existsSync(f));
const wav = font && fs.existsSync(path.join(site, 'DEMO.MID')) && spawnSync('fluidsynth',
  ['-ni', '-q', '-g', '0.5', '-r', '48000', '-F', path.join(peers, 'tune.wav'), font,
    path.join(site, 'DEMO.MID')], { timeout: 120000 }).status === 0;
const { server: peerServer, url: peerUrl } = await serveSite(peers);

const { server, url } = await serveSite(site);
// The chromium processes this script started.
const started = () => new Set(fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number)
  .filter((p) => {
    try {
      const s = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      return /\(chrom/.test(s) && Number(s.slice(s.lastIndexOf(')') + 2).split(' ')[1]) === process.pid;
    } catch (e) {
      return false;
    }
  }));
// A browser and its process.
const launch = async () => {
  const before = started();
  const b = await launchChromium(nodeModules, ['--autoplay-policy=no-user-gesture-required', '--mute-audio']);
  return { b, pid: [...started()].find((p) => !before.has(p)) };
};
const { b: browser, pid } = await launch();
// The peers' page, in a browser of its own: its CPU is taken over the same
// seconds as the game's, so the machine's other load falls on both alike.
const { b: peerBrowser, pid: peerPid } = await launch();
const peerPage = await peerBrowser.newPage({ viewport: { width: 960, height: 760 } });
const showPeer = async (name, ready) => {
  await peerPage.goto(peerUrl + name, { timeout: 30000 });
  await peerPage.waitForFunction(ready, null, { timeout: 30000 });
};
// The CPU of the game's browser and of the peer's over `restSeconds`.
const cpuBoth = async (p) => {
  const c0 = cpuSeconds(pid), p0 = cpuSeconds(peerPid), t0 = Date.now();
  await p.waitForTimeout(restSeconds * 1000);
  const dt = (Date.now() - t0) / 1000;
  return [(cpuSeconds(pid) - c0) / dt, (cpuSeconds(peerPid) - p0) / dt];
};
await peerPage.goto('about:blank');
// The first prompt, from navigation, in five fresh contexts (nothing
// cached): the median and the slowest.
const firsts = [];
let firstBytes = 0, againBytes = 0, firstGzipped = 0;
const firstFiles = [];
for (let i = 0; i < 5; ++i) {
  const context = await browser.newContext({ viewport: { width: 960, height: 760 } });
  const p = await context.newPage();
  await p.goto(url, { timeout: 30000 });
  await p.waitForFunction(() => Module.qorPage && Module.qorPage.firstPictureAt !== undefined, null,
    { timeout: 30000 });
  firsts.push(await p.evaluate(() => Module.qorPage.firstPictureAt));
  // What came over the network to get there (bodies as sent, compressed,
  // with their headers), and on a second visit (the service worker's).
  const sent = () => p.evaluate(() => [...performance.getEntriesByType('navigation'),
    ...performance.getEntriesByType('resource')].reduce((sum, e) => sum + e.transferSize, 0));
  if (i === 0) {
    firstBytes = await sent();
    // The same files each gzipped (-9) as a server would send them.
    const names = await p.evaluate(() => [...performance.getEntriesByType('navigation'),
      ...performance.getEntriesByType('resource')].map((e) => new URL(e.name).pathname));
    for (const n of names) {
      const f = path.join(site, n === '/' ? 'index.html' : decodeURIComponent(n.slice(1)));
      const bytes = fs.existsSync(f) ? fs.readFileSync(f) : Buffer.alloc(0);
      const z = /\.gz$/.test(f) ? bytes.length : zlib.gzipSync(bytes, { level: 9 }).length;
      firstGzipped += z;
      firstFiles.push(`${path.relative(site, f)} ${(z / 1024).toFixed(1)}`);
    }
    await p.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 30000 });
    await p.reload({ timeout: 30000 });
    await p.waitForFunction(() => Module.qorPage && Module.qorPage.firstPictureAt !== undefined,
      null, { timeout: 30000 });
    againBytes = await sent();
  }
  await context.close();
}
firsts.sort((a, b) => a - b);
const page = await browser.newPage({ viewport: { width: 960, height: 760 } });
await page.goto(url, { timeout: 30000 });
await page.waitForFunction(() => Module.qorPage && Module.qorPage.firstPictureAt !== undefined, null,
  { timeout: 30000 });
await page.locator('#screen').click();
for (const k of [...'DEMO', 'Enter', ...'DEMO', 'Enter', 'x', ...'kcny', 'x']) await page.keyboard.press(k);
await showPeer('blank.html', () => document.readyState === 'complete');
await page.waitForTimeout(1000);
// The game's own share: how long per second the program is awake (not in
// its idle wait).
const awake = async (p) => {
  await p.evaluate(() => {
    const q = Module.qorPage;
    const sleep = q.sleep;
    q.awakeMs = 0;
    let woke = performance.now();
    q.sleep = (ms) => {
      q.awakeMs += performance.now() - woke;
      return sleep(ms).then(() => { woke = performance.now(); });
    };
    q.awakeSince = performance.now();
  });
  return () => p.evaluate(() => Module.qorPage.awakeMs / (performance.now() - Module.qorPage.awakeSince));
};
let awakeShare = await awake(page);
const [rest, blank] = await cpuBoth(page);
const restAwake = await awakeShare();
// Key to frame: the player walks right and left along the start row.
await page.evaluate(() => { Module.qorPage.keyToFrame.length = 0; });
for (let i = 0; i < keyCount; ++i) {
  await page.keyboard.press(i % 8 < 4 ? 'ArrowRight' : 'ArrowLeft');
  await page.waitForTimeout(60);
}
const k2f = (await page.evaluate(() => Module.qorPage.keyToFrame)).sort((a, b) => a - b);
const pct = (p) => k2f[Math.min(k2f.length - 1, Math.floor(p * k2f.length))];
// At rest again with MIDI music playing (the synthesizer and SoundFont
// loaded first; the speaker off).
await page.close();
if (wav) await showPeer('audio.html', () => document.querySelector('audio').currentTime > 0.5);
else await peerPage.goto('about:blank');
const music = await browser.newPage({ viewport: { width: 960, height: 760 } });
await music.goto(url, { timeout: 30000 });
await music.waitForFunction(() => Module.qorPage && Module.qorPage.firstPictureAt !== undefined, null,
  { timeout: 30000 });
await music.locator('#screen').click();
for (const k of [...'DEMO', 'Enter', ...'DEMO', 'Enter', 'x', ...'kcyn', 'x']) await music.keyboard.press(k);
await music.waitForFunction(() => Module.qorPage.heardPeak > 0, null, { timeout: 60000 });
const heardAt = Date.now();
// In the tune's first pass (the synthesizer renders it as it plays), then
// in a later pass: the demo tune's pass is about a minute.
const musicCpu = async () => {
  awakeShare = await awake(music);
  const [game, peer] = await cpuBoth(music);
  return [game, peer, await awakeShare()];
};
await music.waitForTimeout(2000);
const [firstPass, audioFirst, firstAwake] = await musicCpu();
await music.waitForTimeout(Math.max(0, heardAt + 75000 - Date.now()));
const [restMusic, audioPage, musicAwake] = await musicCpu();
const looping = await music.evaluate(() => Module.qorPage.loopPlaying);
const version = await browser.version();
await browser.close();
await peerBrowser.close();
server.kill();
peerServer.kill();
const ratio = (a, b, goal) => `${(a / b).toFixed(2)} x   goal <= ${goal} x: ${a <= goal * b ? 'met' : 'NOT met'}`;

console.log(`QOR web bench (chromium ${version} headless, ${restSeconds} s rest, ${k2f.length} keys)`);
console.log(`  site            ${(gzipped / 1024).toFixed(1)} KB gzipped to start (${(raw / 1024).toFixed(1)} KB as is)   goal < 250 KB`);
console.log(`                  ${sizes.join(', ')}`);
console.log(`                  to edit a world also ${(editorGzipped / 1024).toFixed(1)} KB gzipped (the editor's program)`);
console.log(`                  for MIDI music also ${(midiGzipped / 1024).toFixed(1)} KB gzipped (the synthesizer) and the SoundFont, ${(soundFont / 1048576).toFixed(1)} MB`);
console.log(`  sent to start   ${(firstBytes / 1024).toFixed(1)} KB over the network to the first prompt as make web-serve sends it, ${(againBytes / 1024).toFixed(1)} KB on the next visit (the service worker's copy)`);
console.log(`                  ${(firstGzipped / 1024).toFixed(1)} KB gzipped, ${firstFiles.length} files fetched to the first prompt   goal < 220 KB`);
console.log(`                  ${firstFiles.join(', ')}`);
console.log(`  first prompt    median ${firsts[2].toFixed(0)} ms, slowest ${firsts[4].toFixed(0)} ms from navigation (5 fresh contexts)   goal < 300 ms`);
console.log(`  rest, music off ${(rest * 100).toFixed(2)}% of a core (every chromium process; the game awake ${(restAwake * 100).toFixed(2)}%)   goal < 1%`);
console.log(`    a blank page  ${(blank * 100).toFixed(2)}%; the game's page against it ${ratio(rest, blank, 2)}`);
console.log(`  rest, music on  ${(firstPass * 100).toFixed(2)}% of a core in the tune's first pass (the game awake ${(firstAwake * 100).toFixed(2)}%)`);
console.log(`                  ${(restMusic * 100).toFixed(2)}% in a later pass (the game awake ${(musicAwake * 100).toFixed(2)}%; ${looping ? 'the tune played from its loop' : 'no loop'})   goal < 3%`);
console.log(wav ? `    an <audio> looping the tune's WAV ${(audioFirst * 100).toFixed(2)}% / ${(audioPage * 100).toFixed(2)}% over the same seconds; the game's page against it: first pass ${(firstPass / audioFirst).toFixed(2)} x, later ${ratio(restMusic, audioPage, 1.2)}`
  : '    (no fluidsynth or TimGM6mb SoundFont: no <audio> peer; tools/install-deps.sh bench brings them)');
console.log(`  key to frame    median ${pct(0.5).toFixed(1)} ms, 90% ${pct(0.9).toFixed(1)} ms, max ${k2f[k2f.length - 1].toFixed(1)} ms   goal < 16.7 ms`);
