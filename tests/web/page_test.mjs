// The web page in Debian's chromium, headless: the site served on
// 127.0.0.1, the start-up answers and a key script typed as a player types
// them, and the page's picture compared pixel for pixel with the native
// headless run's --screen-dump PNG of the same keys (title, configuration,
// the board after moves, help, the exit text); the speaker heard after a
// pick-up; a world given in the link's #world=; Q ends the game and the
// page says so; characters above 127, typed and pasted, give the cells the
// native game shows; a replay's bar pauses it, takes it to a moment on its
// time bar (ahead, and back: the page starts it again) and saves a clip of
// it as a WebM. Every page runs under the site's Content-Security-
// Policy with nothing refused by it (and an inline script is refused).
// The page installable and, once visited, played offline; saves per page.
//
//   node page_test.mjs SITE BUILD NODE_MODULES OUT
// (BUILD: the native build, with qor, qor-world and worlds/)
//
// Exits 0 when every check holds, 1 with the reasons otherwise, 77 when the
// site has not been built (make web).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { launchChromium, launchChromiumProfile, serveSite } from '../../tools/web/site_browser.mjs';
import { pageChecks } from './page_checks.mjs';

const [site, build, nodeModules, out] = process.argv.slice(2).map((p) => path.resolve(p));
const qor = path.join(build, 'qor');
if (!fs.existsSync(path.join(site, 'qor.wasm'))) {
  console.log(`no web site in ${site} (make web builds it)`);
  process.exit(77);
}

const { check, failures, worlds, nativeDir, nativeDump, pictureEquals, canvasShowsPicture,
  openPage: openWatched, closePage } = pageChecks(build, out, site);
const openPage = (what, options = {}) =>
  openWatched(browser, what, { viewport: { width: 960, height: 760 }, ...options });

async function press(page, keys) {
  for (const k of keys) await page.keyboard.press(k, { delay: 10 });
}

const letters = (text) => [...text];
const world = [...letters('DEMO'), 'Enter'];
const midi = [...letters('DEMO'), 'Enter'];
const config = letters('kcny');
const moves = Array(8).fill('ArrowRight'); // onto a pick-up eight cells right of the start
let boardKeys = []; // the keys to the board (whose recording is downloaded)

const chromiumArgs = ['--autoplay-policy=no-user-gesture-required', '--mute-audio'];
const { server, url } = await serveSite(site);
const browser = await launchChromium(nodeModules, chromiumArgs);
try {
  // ---- the demo world from the start to the exit text
  {
    const page = await openPage('the page of the demo');
    // A gamepad in the Gamepad API's standard layout, which the test
    // presses (there is no pad on this machine); the page notes what it read.
    await page.addInitScript(() => {
      const pad = { connected: true, mapping: 'standard', id: 'test pad', index: 0, axes: [0, 0, 0, 0],
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
      window.testPad = pad;
      Object.defineProperty(navigator, 'getGamepads', { value: () => [pad] });
      window.addEventListener('load', () => setTimeout(
        () => window.dispatchEvent(new Event('gamepadconnected')), 0));
    });
    await page.goto(url + '?gamepad', { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    // What came over the network to the first prompt (compressed as the
    // site's server sends it; the bench has the figure): well under 250 KB.
    const sent = await page.evaluate(() => [...performance.getEntriesByType('navigation'),
      ...performance.getEntriesByType('resource')].reduce((sum, e) => sum + e.transferSize, 0));
    check(sent > 0 && sent < 250 * 1024,
      `the page fetches ${(sent / 1024).toFixed(1)} KB to its first prompt (under 250 KB)`);
    // The policy is in force: an inline script is refused (and the refusal
    // seen), while the page's own modules and the program run.
    const ran = await page.evaluate(async () => {
      const s = document.createElement('script');
      s.textContent = 'window.inlineRan = true';
      document.head.appendChild(s);
      await new Promise((resolve) => setTimeout(resolve, 100));
      return !!window.inlineRan;
    });
    check(!ran && page.refused.length === 1 && /inline script/.test(page.refused[0]),
      `the page's Content-Security-Policy refuses an inline script (${page.refused.join(' ')})`);
    page.refused = [];
    check(await page.evaluate(() => ['touch-pad', 'touch-keys', 'touch-ask'].every(
      (id) => document.getElementById(id).hidden) && !document.body.classList.contains('touch')),
    'without a touch screen the page shows no touch controls');
    await page.locator('#screen').click();
    // The synthesizer and the SoundFont's list are fetched from the title
    // on; the SoundFont's presets and samples only for a tune that plays:
    // none after the player's no to the music.
    const fontFiles = [];
    page.on('request', (r) => {
      if (/soundfont\/.*\.(sf2|bin)$/.test(r.url())) fontFiles.push(r.url());
    });
    let keys = [...world, ...midi];
    await press(page, keys);
    check(await pictureEquals(page, 'title', nativeDump('title', keys)), 'the title');
    await press(page, ['x', ...config]);
    keys = [...keys, 'x', ...config];
    check(await pictureEquals(page, 'configuration', nativeDump('configuration', keys)),
      'the configuration screen');
    const heardBefore = await page.evaluate(() => Module.qorPage.heardPeak);
    await press(page, ['x', ...moves]);
    keys = [...keys, 'x', ...moves];
    check(await pictureEquals(page, 'board', nativeDump('board', keys)), 'the board after moves');
    check(fontFiles.length === 0, `without music none of the SoundFont is fetched (${fontFiles})`);
    boardKeys = keys;
    // The recording of the run so far, downloaded from the page's link,
    // replays natively to that picture.
    {
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }),
        page.locator('#recording').click()]);
      const rec = path.join(out, 'board.rec');
      await download.saveAs(rec);
      const png = path.join(out, 'board.replayed.png');
      const r = spawnSync(qor, ['--frontend=headless', `--replay=${rec}`, `--screen-dump=${png}`],
        { cwd: nativeDir, timeout: 30000, encoding: 'utf8' });
      console.log(`  the replay: status ${r.status} ${r.stderr.trim()}`);
      if (/built without recordings/.test(r.stderr)) {
        console.log('skip the native replay (this qor is built without recordings)');
      } else {
        check(fs.existsSync(png) &&
          await pictureEquals(page, 'replayed', fs.readFileSync(png).toString('base64')),
        'the downloaded recording replays natively to the board the page shows');
      }
      await page.locator('#screen').focus();
    }
    // The canvas shows that picture at 4:3 (to the pixel), scaled: wherever the picture
    // is one colour around a pixel, the canvas has that colour at its place.
    const shown = await canvasShowsPicture(page);
    check(Math.abs(shown.w * 3 - shown.h * 4) <= 4 && shown.tried > 1000 && shown.wrong === 0,
      `the canvas shows the picture at 4:3 (${shown.w} x ${shown.h}, ${shown.tried} places, ${shown.wrong} wrong)`);
    const heard = await page.waitForFunction((before) => Module.qorPage.heardPeak > before,
      heardBefore, { timeout: 10000 }).then(() => true, () => false);
    check(heardBefore === 0 && heard, 'the speaker heard after the pick-up (music off), not before');
    check(await page.evaluate(() => Module.qorPage.audioLatency) === 'interactive',
      'the speaker sounds through an interactive-latency context');
    // What a screen reader has: the sidebar's counters as text after the
    // pick-up, in a polite live region, and the bar's controls by name.
    {
      const cdp = await page.context().newCDPSession(page);
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      const named = (role) => nodes.filter((n) => n.role && n.role.value === role && !n.ignored)
        .map((n) => n.name && n.name.value);
      const counters = named('StaticText').filter((t) => /^\S+\s+(Health|Ammo): \d+/.test(t));
      const live = await page.evaluate(() => document.getElementById('screen-text').getAttribute('aria-live'));
      check(counters.some((t) => /Ammo: 5$/.test(t)) && counters.some((t) => /Health: 100$/.test(t)) &&
        live === 'polite', `the accessibility tree names the counters after the pick-up (${counters.join(', ')})`);
      const controls = [...named('slider'), ...named('checkbox'), ...named('button')];
      const want = ['Speaker', 'Music', 'Gamepad', 'Keys', 'Full screen', 'Screenshot'];
      check(want.every((w) => controls.includes(w)), `the bar's controls have names (${controls.join(', ')})`);
      await cdp.detach();
    }
    // The pad's Back button: help (H), by the pad table.
    await page.evaluate(() => { window.testPad.buttons[8].pressed = true; });
    await page.waitForFunction(() => Module.qorPage.padRead && Module.qorPage.padRead[8], null, { timeout: 10000 });
    await page.evaluate(() => { window.testPad.buttons[8].pressed = false; });
    keys = [...keys, 'h'];
    check(await pictureEquals(page, 'help', nativeDump('help', keys)),
      'the help screen, from the gamepad\'s Back button');
    // P pauses until a key (the program waits in the sidebar's refresh).
    await press(page, ['Enter', 'p']);
    keys = [...keys, 'Enter', 'p'];
    check(await pictureEquals(page, 'paused', nativeDump('paused', keys)), 'the game paused');
    await press(page, ['x', 'q']);
    keys = [...keys, 'x', 'q'];
    check(await pictureEquals(page, 'exit', nativeDump('exit', keys)), 'the exit text');
    const said = await page.waitForFunction(
      () => document.body.classList.contains('ended') &&
        /has ended/.test(document.getElementById('status').textContent), null, { timeout: 10000 })
      .then(() => true, () => false);
    check(said, 'the page says the game has ended');
    // The recording then has the run's end.
    const [ended] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }),
      page.locator('#recording').click()]);
    const lastLines = fs.readFileSync(await ended.path(), 'utf8');
    check(/\nlast-screen 1 [^]*\nlast-state \{\n[^]*\nlast-state \}\nend 0\n$/.test(lastLines),
      'the recording downloaded then ends with the last screen, the last state and the status');
    await closePage(page, 'the page of the demo');
  }

  // ---- the recording downloaded above, in a #replay= link: the page plays
  // it back at its pace to the same board
  {
    const page = await openPage('the replaying page');
    const rec = fs.readFileSync(path.join(out, 'board.rec'));
    const link = url + '#replay=' + zlib.gzipSync(rec).toString('base64url');
    await page.goto(link, { timeout: 30000 });
    // The replay bar: paused at once, the replay stands still.
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.replay && Module.qorPage.replay.asked > 0, null,
      { timeout: 30000 });
    check(await page.isVisible('#replay-bar'), 'a replay shows the replay bar');
    await page.click('#replay-pause');
    const at = () => page.evaluate(() => Module.qorPage.replay.at);
    await page.waitForTimeout(300);
    const held = await at();
    await page.waitForTimeout(1000);
    const still = await at();
    const length = await page.evaluate(() => Module.qorPage.replay.length);
    check(still === held && held < length,
      `paused, the replay stands still (${held} s, then ${still} s, of ${length} s)`);
    // A clip of what follows; the time bar at its end and play: the replay
    // hurries on to there and ends on the recorded board.
    await page.click('#replay-clip');
    await page.$eval('#replay-time', (el) => {
      el.value = el.max;
      el.dispatchEvent(new Event('change'));
    });
    await page.click('#replay-pause');
    check(await pictureEquals(page, 'replayed-page', nativeDump('board', boardKeys)),
      `a #replay= link (${link.length} characters) replays the run on the page`);
    check(await at() >= length - 0.2, `the time bar's end took the replay there (${await at()} s)`);
    await page.waitForTimeout(500);
    const [clip] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }),
      page.click('#replay-clip')]);
    const clipFile = path.join(out, 'replay-clip.webm');
    await clip.saveAs(clipFile);
    const webm = fs.readFileSync(clipFile);
    check(webm.length > 1000 && webm.readUInt32BE(0) === 0x1a45dfa3 && clip.suggestedFilename().endsWith('.webm'),
      `"Save a clip" gives a WebM (${webm.length} bytes, ${clip.suggestedFilename()})`);
    // Back to the start at 16x: the page starts the replay again from there.
    await page.click('.replay-speed[data-speed="16"]');
    await Promise.all([page.waitForEvent('load', { timeout: 30000 }),
      page.$eval('#replay-time', (el) => {
        el.value = '0';
        el.dispatchEvent(new Event('change'));
      })]);
    check(/[#&]from=0\.00&speed=16$/.test(new URL(page.url()).hash),
      `back on the time bar starts the replay again from there (${new URL(page.url()).hash.slice(-20)})`);
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.replay && Module.qorPage.replay.asked > 0, null,
      { timeout: 30000 });
    check(await page.evaluate(() => Module.qorPage.replay.speed) === 16 &&
      await page.getAttribute('.replay-speed[data-speed="16"]', 'aria-pressed') === 'true',
    'the replay started again keeps its speed');
    check(await pictureEquals(page, 'replayed-again', nativeDump('board', boardKeys)),
      'the replay started again comes to the same board');
    // A stored playthrough, recorded natively in a terminal (a folder with
    // more free bytes than 32 bits count), at 16x: the native replay's last
    // picture.
    const stored = path.resolve(path.dirname(new URL(import.meta.url).pathname),
      '../playthroughs/demo-route.rec');
    const png = path.join(out, 'demo-route.native.png');
    fs.rmSync(png, { force: true });
    spawnSync(qor, ['--frontend=headless', `--replay=${stored}`, `--screen-dump=${png}`],
      { cwd: nativeDir, timeout: 30000 });
    if (!fs.existsSync(png)) {
      console.log('skip the stored playthrough (this qor is built without recordings)');
    } else {
      await page.goto('about:blank'); // a new document, not a new hash of this one
      await page.goto(url + '#replay=' + zlib.gzipSync(fs.readFileSync(stored)).toString('base64url') +
        '&speed=16', { timeout: 30000 });
      check(await pictureEquals(page, 'stored-playthrough', fs.readFileSync(png).toString('base64')),
        'a stored playthrough replays on the page at 16x to the native replay\'s last picture');
    }

    // A native recording's listings say free bytes above 2 GiB; and one of
    // a few hundred kilobytes opened on the page replays from the tab's
    // memory, its address a short one.
    const big = rec.toString('latin1').replace(/^(listing \S+ \S+) \d+/gm, '$1 81437597696') +
      Array.from({ length: 3000 }, (_, i) => `# ${i} ${Array.from({ length: 4 },
        () => Math.random().toString(36).slice(2)).join('')}\n`).join('');
    await page.evaluate(async (text) => {
      window.beforeKept = true; // gone with the page's reload
      await Module.qorPage.takeFiles([new File([text], 'big.rec')]);
    }, big);
    await page.waitForFunction(() => !window.beforeKept && window.Module && Module.qorPage &&
      Module.qorPage.picture(), null, { timeout: 30000 });
    check(await pictureEquals(page, 'replayed-kept', nativeDump('board', boardKeys)) &&
      page.url().endsWith('#replay-kept'),
      `a recording of ${big.length} bytes opened on the page replays from the tab's memory ` +
      `(the address ${page.url().length} characters), its listings' free bytes above 2 GiB read`);
    await closePage(page, 'the replaying page');
  }

  // ---- a world from a link that qor-world share made: the demo world with
  // a row of hearts
  {
    const bytes = fs.readFileSync(path.join(worlds, 'DEMO.QOR'));
    const cell = (row, col) => 13 + 4 * ((row - 1) * 59 + col - 1); // board 1's cell record
    for (let col = 20; col <= 40; ++col) {
      bytes[cell(20, col)] = 3; // a light red heart on black
      bytes[cell(20, col) + 1] = 12;
      bytes[cell(20, col) + 2] = 0;
    }
    fs.writeFileSync(path.join(nativeDir, 'LINKED.QOR'), bytes);
    const page = await openPage('the linked page');
    // With the answers ahead the author chose (no music: an empty midi=)
    // and the world's name.
    const shared = spawnSync(path.join(build, 'qor-world'),
      ['share', path.join(nativeDir, 'LINKED.QOR'), url + 'index.html', '--music=off', '--speaker=on',
        '--name=row'], { timeout: 30000, encoding: 'utf8' });
    const link = shared.stdout.trim();
    check(shared.status === 0 && link.startsWith(url + 'index.html?midi=&music=off&speaker=on#world=') &&
      link.endsWith('&name=ROW'), 'qor-world share makes a link with the answers and the name');
    await page.goto(link, { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    const keys = ['x', 'x'];
    await press(page, keys);
    fs.copyFileSync(path.join(nativeDir, 'LINKED.QOR'), path.join(nativeDir, 'ROW.QOR'));
    check(await pictureEquals(page, 'linked',
      nativeDump('linked', keys, ['--midi=', '--music=off', '--speaker=on', 'ROW'])),
      `the world of a #world= link (${link.length} characters) is played, its questions answered`);
    await closePage(page, 'the linked page');
  }

  // ---- a world dropped on the page at the prompt, then named there
  {
    const bytes = fs.readFileSync(path.join(nativeDir, 'LINKED.QOR'));
    const page = await openPage('the page of the drop');
    await page.goto(url, { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    const drop = await page.evaluateHandle((b64) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'hearts.qor'));
      return dt;
    }, bytes.toString('base64'));
    await page.dispatchEvent('#screen', 'drop', { dataTransfer: drop });
    await page.waitForFunction(() => /HEARTS.QOR is in the folder/.test(
      document.getElementById('status').textContent), null, { timeout: 10000 });
    const keys = [...letters('HEARTS'), 'Enter', ...midi, 'x', ...config, 'x'];
    await press(page, keys);
    fs.copyFileSync(path.join(nativeDir, 'LINKED.QOR'), path.join(nativeDir, 'HEARTS.QOR'));
    check(await pictureEquals(page, 'dropped', nativeDump('dropped', keys)),
      'a world dropped on the page is in its folder and plays');
    await closePage(page, 'the page of the drop');
  }

  // ---- a text that is no world source, dropped as a world and named: the
  // game reads it as the world file it is named (the source's refusal is
  // caught on the way) and plays on
  {
    const page = await openPage('the page of a text world');
    await page.goto(url, { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    const drop = await page.evaluateHandle(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['board north\n'], 'notes.qor'));
      return dt;
    });
    await page.dispatchEvent('#screen', 'drop', { dataTransfer: drop });
    await page.waitForFunction(() => /NOTES.QOR is in the folder/.test(
      document.getElementById('status').textContent), null, { timeout: 10000 });
    await press(page, [...letters('NOTES'), 'Enter', ...midi, 'x', ...config, 'x']);
    const playing = await page.waitForFunction(() => /^Playing NOTES.QOR/.test(
      document.getElementById('status').textContent), null, { timeout: 10000 }).then(() => true, () => false);
    // (An exception the program did not catch there is an error on the page.)
    const status = await page.locator('#status').textContent();
    check(playing && !await page.evaluate(() => document.body.classList.contains('ended')),
      `a text named as a world plays as that world file (${status})`);
    await closePage(page, 'the page of a text world');
  }

  // ---- a page as plain http from elsewhere gets it: no AudioWorklet and no
  // SubtleCrypto. The first key is the game's (DEMO, not EMO), the bar says
  // once that it plays silently, and no recording that could not replay is
  // offered.
  {
    const page = await openPage('the page without a secure context');
    await page.addInitScript(() => {
      Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined });
      // SubtleCrypto comes back when the test says (a save then succeeds).
      const subtle = Object.getOwnPropertyDescriptor(Crypto.prototype, 'subtle').get;
      Object.defineProperty(Crypto.prototype, 'subtle',
        { get() { return window.digestAgain ? subtle.call(this) : undefined; } });
    });
    await page.goto(url, { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null,
      { timeout: 30000 });
    const keys = [...world, ...midi];
    await press(page, keys);
    check(await pictureEquals(page, 'insecure-title', nativeDump('title', keys)),
      'without AudioWorklet no key is lost (DEMO typed plays DEMO)');
    const bar = await page.evaluate(() => document.getElementById('status').textContent);
    check(/No sound: /.test(bar), `the bar says that it plays silently (${bar})`);
    await page.locator('#recording').click();
    const said = await page.evaluate(() => document.getElementById('status').textContent);
    check(/cannot make a recording that replays/.test(said),
      `no recording without its SHA-256s is offered (${said})`);
    // A save that succeeds, one that fails, then one that succeeds again:
    // the bar says the last.
    const barSays = (re) => page.waitForFunction((source) => {
      const text = document.getElementById('status').textContent;
      return new RegExp(source).test(text) && text;
    }, re.source, { timeout: 10000 }).then((h) => h.jsonValue(), () => '');
    const digest = (on) => page.evaluate((v) => { window.digestAgain = v; }, on);
    await digest(true);
    await press(page, ['x', ...config, 'x', 'ArrowRight', 's']);
    const bar1 = await barSays(/^Saved in this browser/);
    await page.waitForTimeout(1500); // the notice's moment
    await digest(false);
    await press(page, ['s']);
    const bar2 = await barSays(/not saved/);
    await page.waitForTimeout(1500);
    await digest(true);
    await press(page, ['s']);
    const bar3 = await barSays(/was saved/);
    check(bar1 && bar2 && bar3,
      `after a save that failed (${bar2}) the bar says a later one succeeded (${bar3})`);
    // A huge window: the canvas fills it, its own pixels stay at 4 x 720.
    await page.setViewportSize({ width: 8000, height: 6000 });
    const huge = await page.waitForFunction(() => {
      const c = document.getElementById('screen');
      return parseFloat(c.style.width) > 3000 && { pixels: c.width, css: c.style.width };
    }, null, { timeout: 10000 }).then((h) => h.jsonValue(), () => null);
    check(huge && huge.pixels <= 2880,
      `an 8000 x 6000 window: the canvas ${huge && huge.css} wide on the page, ${huge && huge.pixels} pixels`);
    await closePage(page, 'the page without a secure context');
  }

  // ---- answers given ahead in the address, as on the command line; the
  // page's volumes kept in the browser
  {
    const page = await openPage('the page with answers');
    await page.goto(url + '?midi=DEMO&music=off&speaker=on&notitle', { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    // The world's name pasted, with its line end: typed whole.
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.setData('text/plain', 'DEMO\r\n');
      document.getElementById('screen').dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: dt, bubbles: true }));
    });
    check(await pictureEquals(page, 'answered', nativeDump('answered', world,
      ['--midi=DEMO', '--music=off', '--speaker=on', '--no-title'])),
    'answers in the address (?midi=DEMO&music=off&speaker=on&notitle) and a pasted name lead to the board');
    // Characters above 127 at the cheat console's prompt, typed and pasted:
    // the PC's codes of code page 437 (written out here, apart from the
    // page's own table), as the native game shows them.
    const high = { 'Ç': 128, 'ü': 129, 'é': 130, '▒': 177, 'ñ': 164, '■': 254 };
    // (As a keyboard with these keys sends them: playwright knows only a US one.)
    await press(page, ['?']);
    const cdp = await page.context().newCDPSession(page);
    for (const key of ['Ç', 'ü', 'é']) {
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key, text: key });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key });
    }
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.setData('text/plain', '▒ñ■');
      document.getElementById('screen').dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: dt, bubbles: true }));
    });
    const typed = '?' + Object.values(high).map((c) => `{#${c}}`).join('');
    check(await pictureEquals(page, 'above-127', nativeDump('above-127', [...world, typed],
      ['--midi=DEMO', '--music=off', '--speaker=on', '--no-title'])),
    `characters above 127 typed and pasted (${Object.keys(high).join('')}) show as natively`);
    // F9 and F10 move the music's slider (the game never sees them).
    await page.locator('#screen').focus();
    for (const k of ['F9', 'F9', 'F9', 'F10']) await page.keyboard.press(k);
    check(await page.locator('#music-volume').inputValue() === '80',
      'F9 and F10 move the music slider');
    await page.locator('#effects-volume').fill('40');
    await page.reload({ timeout: 30000 });
    check(await page.locator('#effects-volume').inputValue() === '40',
      'a volume set on the page is kept for the next visit');
    await closePage(page, 'the page with answers');
  }

  // ---- a world of the site named in the address starts at once; a name
  // that names none is said so on the page (the address's, and one typed at
  // the prompt, which the game starts as an empty world); at the end the
  // page offers to play again
  {
    const page = await openPage('the page with ?world=');
    const answers = ['--midi=DEMO', '--music=off', '--speaker=on', '--no-title'];
    await page.goto(url + '?world=DEMO&midi=DEMO&music=off&speaker=on&notitle', { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null,
      { timeout: 30000 });
    check(await pictureEquals(page, 'site-world', nativeDump('site-world', [], [...answers, 'DEMO'])) &&
      await page.evaluate(() => document.getElementById('welcome').hidden &&
        /^Playing DEMO.QOR\./.test(document.getElementById('status').textContent)),
    '?world=DEMO plays the site\'s world at once, and the page says which');
    // The keys' table from the bar, closed with Esc (which the game does not
    // get); Tab takes the focus from the picture to the page's controls.
    await page.locator('#bar .show-keys').click();
    const shownKeys = await page.evaluate(() => document.getElementById('keys-help').open);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('keys-help').open &&
      document.activeElement.id === 'screen', null, { timeout: 5000 }).catch(() => {});
    await page.keyboard.press('Tab');
    const focus = await page.evaluate(() => [document.getElementById('keys-help').open,
      document.activeElement.tagName]);
    check(shownKeys && !focus[0] && focus[1] !== 'CANVAS' &&
      await pictureEquals(page, 'site-world', nativeDump('site-world', [], [...answers, 'DEMO'])),
    `the keys' table opens from the bar and closes with Esc, which the game does not get; Tab leaves the picture (for a ${focus[1]})`);
    await page.goto(url + '?world=NOPE', { timeout: 30000 });
    const said = (re) => page.waitForFunction((r) => new RegExp(r).test(
      document.getElementById('status').textContent), re.source, { timeout: 10000 })
      .then(() => true, () => false);
    check(await said(/There is no world NOPE.QOR on this site/) &&
      await page.evaluate(() => !document.getElementById('welcome').hidden),
    '?world= of no world says so, and the first screen shows the ways in');
    await page.locator('#screen').click();
    await press(page, [...letters('NOPE'), 'Enter', ...midi]);
    check(await said(/There is no world NOPE.QOR here: the game starts it as an empty world/),
      'a typed name of no world: the page says so');
    await press(page, ['x', ...config, 'x', 'q']);
    const again = await page.waitForFunction(() => !document.getElementById('ended-choices').hidden &&
      /has ended/.test(document.getElementById('status').textContent), null, { timeout: 10000 })
      .then(() => true, () => false);
    check(again, 'at the end the page offers Play again and Choose another world');
    await page.locator('#other-world').click();
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.lastPrompt &&
      !location.search && !document.getElementById('welcome').hidden, null, { timeout: 30000 });
    await closePage(page, 'the page with ?world=');
  }

  // ---- S saves into the browser's storage; after a reload the page offers
  // to continue, and continuing shows the board as it was (as the native
  // qor --continue does from that very file); a damaged save is refused
  {
    const page = await openPage('the page that saves');
    await page.goto(url + '?midi=DEMO&music=off&speaker=on&notitle', { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    await press(page, [...world, ...moves]);
    // The picture to come back to: the board before S (whose notice goes).
    check(await pictureEquals(page, 'saving', nativeDump('saving', [...world, ...moves],
      ['--midi=DEMO', '--music=off', '--speaker=on', '--no-title'])), 'the board to save');
    const before = await page.evaluate(() => {
      const image = Module.qorPage.picture();
      const c = document.createElement('canvas');
      c.width = image.width;
      c.height = image.height;
      c.getContext('2d').putImageData(image, 0, 0);
      return c.toDataURL('image/png').split(',')[1];
    });
    await press(page, ['S']);
    // Kept: the bar offers the save's download, the same file qor reads.
    const savedLink = await page.locator('#save-download').waitFor({ state: 'visible', timeout: 10000 })
      .then(() => true, () => false);
    let kept = null;
    if (savedLink) {
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }),
        page.locator('#save-download').click()]);
      kept = path.join(out, download.suggestedFilename());
      await download.saveAs(kept);
    }
    check(kept && /^DEMO\.QOR-[0-9a-f]{16}\.sav$/.test(path.basename(kept)),
      `S keeps the save in the browser, and the bar downloads it (${kept && path.basename(kept)})`);
    const persisted = await page.waitForFunction(() => /^Saved in this browser, which/.test(
      document.getElementById('status').textContent), null, { timeout: 10000 })
      .then((h) => h.jsonValue(), () => false);
    check(persisted, 'after the first save the page says whether the browser keeps its storage');
    await page.reload({ timeout: 30000 });
    const offer = page.locator('#continue');
    await offer.waitFor({ state: 'visible', timeout: 10000 });
    await offer.click();
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture() &&
      /continue/.test(location.search), null, { timeout: 30000 });
    const same = await pictureEquals(page, 'continued-saved', before);
    check(same, 'continuing the saved world after a reload shows the picture of before');
    // Its recording starts from the save (the save in it, base64).
    const continuedRec = await page.evaluate(() => Array.from(Module.qorPage.recording()));
    const nativeSaves = (name) => {
      const data = path.join(out, name);
      fs.rmSync(data, { recursive: true, force: true });
      fs.mkdirSync(path.join(data, 'qor', 'saves'), { recursive: true });
      return data;
    };
    if (kept) {
      const data = nativeSaves('data');
      fs.copyFileSync(kept, path.join(data, 'qor', 'saves', path.basename(kept)));
      process.env.XDG_DATA_HOME = data;
      check(await pictureEquals(page, 'continued', nativeDump('continued', [], ['--continue', 'DEMO'])),
        'the native qor --continue of the save downloaded from the page shows the page\'s picture');
      delete process.env.XDG_DATA_HOME;
    }
    // A save made natively, opened on the page: continued there. Saves that
    // are not the page's world's (damaged, another world's, not a save) are
    // refused with the reason, and the kept save stays.
    const opened = [];
    {
      const answers = ['--midi=DEMO', '--music=off', '--speaker=on', '--no-title'];
      const data = nativeSaves('native-data');
      process.env.XDG_DATA_HOME = data;
      nativeDump('native-saving', [...world, 'ArrowDown', 'ArrowRight', 'ArrowRight', 'S'], answers);
      const native = fs.readdirSync(path.join(data, 'qor', 'saves')).find((n) => n.endsWith('.sav'));
      const want = nativeDump('native-continued', [], ['--continue', 'DEMO']);
      delete process.env.XDG_DATA_HOME;
      const bytes = fs.readFileSync(path.join(data, 'qor', 'saves', native));
      const damaged = Buffer.from(bytes);
      damaged[100] ^= 1;
      const other = fs.readFileSync(path.join(nativeDir, 'HEARTS.QOR'));
      const heartsData = nativeSaves('hearts-data');
      process.env.XDG_DATA_HOME = heartsData;
      nativeDump('hearts-saving', [...letters('HEARTS'), 'Enter', 'ArrowRight', 'S'], answers);
      delete process.env.XDG_DATA_HOME;
      const heartsSave = fs.readdirSync(path.join(heartsData, 'qor', 'saves'))
        .find((n) => n.endsWith('.sav'));
      for (const [name, content, says] of [
        ['hearts.sav', fs.readFileSync(path.join(heartsData, 'qor', 'saves', heartsSave)),
          /hearts\.sav is a save of another world, not of DEMO\.QOR/],
        ['damaged.sav', damaged, /damaged\.sav is damaged \(its checksum does not match\)/],
        ['short.sav', bytes.subarray(0, 40), /short\.sav is damaged \(cut short\)/],
        ['world.sav', other, /world\.sav is not a saved game of qor/],
      ]) {
        fs.writeFileSync(path.join(out, name), content);
        await page.locator('#files').setInputFiles(path.join(out, name));
        const said = await page.waitForFunction((re) => new RegExp(re).test(
          document.getElementById('status').textContent), says.source, { timeout: 10000 })
          .then(() => true, () => false);
        opened.push(`${name} ${said ? 'refused' : 'NOT refused'}`);
        check(said, `a save file that is not this world's is refused with the reason (${name})`);
      }
      fs.writeFileSync(path.join(out, 'native.sav'), bytes);
      await page.goto(url + '?midi=DEMO&music=off&speaker=on&notitle', { timeout: 30000 });
      await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
      await page.locator('#files').setInputFiles(path.join(out, 'native.sav'));
      await page.waitForFunction(() => /native\.sav is the save of DEMO\.QOR now/.test(
        document.getElementById('status').textContent), null, { timeout: 10000 }).catch(() => {});
      await page.locator('#continue').click();
      await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture() &&
        /continue/.test(location.search), null, { timeout: 30000 });
      check(await pictureEquals(page, 'native-continued', want),
        'a save made natively, opened on the page, continues there');
    }
    // A damaged save kept in the browser: refused with the reason, nothing
    // started.
    await page.evaluate(() => new Promise((resolve, reject) => {
      const r = indexedDB.open('qor');
      r.onsuccess = () => {
        const store = r.result.transaction('saves', 'readwrite').objectStore('saves');
        const all = store.getAll();
        all.onsuccess = () => {
          for (const save of all.result) {
            save.bytes[100] ^= 1;
            store.put(save);
          }
          store.transaction.oncomplete = resolve;
        };
      };
      r.onerror = reject;
    }));
    await page.reload({ timeout: 30000 });
    const why = await page.waitForFunction(() => document.body.classList.contains('ended') &&
      document.getElementById('status').textContent, null, { timeout: 20000 })
      .then((h) => h.jsonValue(), () => '');
    check(/has ended: .*is damaged \(its checksum does not match\)/.test(why) &&
      !/\/home\/web_user|\/qor\//.test(why),
      `a damaged save is refused with its reason, naming no folder of the page's (${why})`);
    await page.goto(url + '#replay=' + zlib.gzipSync(Buffer.from(continuedRec)).toString('base64url'),
      { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    check(await pictureEquals(page, 'continued-replay', before),
      'the recording of the continued game replays on the page from its save');
    await closePage(page, 'the page that saves');
  }

  // ---- MIDI music from a MIDI file dropped on the page (the speaker off,
  // so what is heard is the music): the demo tune's, for which the page
  // fetches the synthesizer and what the tune's notes need of the SoundFont
  // (the bytes as they come over the network)
  {
    // (No service worker: what the page fetches goes over the network.)
    const page = await openPage('the page with music', { serviceWorkers: 'block' });
    const musicBytes = new Map();
    page.on('requestfinished', async (r) => {
      if (/\/(fluidsynth|soundfont)\//.test(r.url()))
        musicBytes.set(r.url(), (await r.sizes()).responseBodySize);
    });
    await page.goto(url, { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    const drop = await page.evaluateHandle((b64) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'tune.mid'));
      return dt;
    }, fs.readFileSync(path.join(worlds, 'DEMO.MID')).toString('base64'));
    await page.dispatchEvent('#screen', 'drop', { dataTransfer: drop });
    await page.waitForFunction(() => /TUNE.MID is in the folder/.test(
      document.getElementById('status').textContent), null, { timeout: 10000 });
    await press(page, [...world, ...letters('TUNE'), 'Enter', 'x', ...letters('kcyn'), 'x']);
    const heard = await page.waitForFunction(() => Module.qorPage.heardPeak > 0.01, null,
      { timeout: 60000 }).then(() => true, () => false);
    check(heard, 'a dropped MIDI file plays (the music heard)');
    const fetched = [...musicBytes.values()].reduce((a, b) => a + b, 0);
    check(fetched > 100000 && fetched < 1.2e6,
      `the demo tune's music takes ${fetched} bytes (${musicBytes.size} files) to fetch, under 1.2 MB`);
    // A tune rendered once plays from the page's loop (two notes, a second a
    // pass): nothing is synthesized after its first pass; M stops it, and M
    // again plays it from the buffer the game kept.
    await page.reload({ timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    const track = [0, 0xC0, 0, 0, 0x90, 60, 100, 0x60, 0x80, 60, 64, 0, 0x90, 64, 100, 0x60, 0x80, 64, 64,
      0, 0xFF, 0x2F, 0];
    const short = [...Buffer.from('MThd'), 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, ...Buffer.from('MTrk'), 0, 0, 0,
      track.length, ...track];
    await page.dispatchEvent('#screen', 'drop', { dataTransfer: await page.evaluateHandle((bytes) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(bytes)], 'short.mid'));
      return dt;
    }, short) });
    await page.waitForFunction(() => /SHORT.MID is in the folder/.test(
      document.getElementById('status').textContent), null, { timeout: 10000 });
    await press(page, [...world, ...letters('SHORT'), 'Enter', 'x', ...letters('kcyn'), 'x']);
    const looping = () => page.waitForFunction(() => Module.qorPage.loopPlaying, null, { timeout: 20000 })
      .then(() => true, () => false);
    const synthesized = () => page.evaluate(() => Module.qorPage.synthesized);
    const looped = await looping();
    const rendered = await synthesized();
    await page.waitForTimeout(1500); // past a pass of the loop
    check(looped && rendered > 0 && await synthesized() === rendered,
      `after its first pass the tune plays from the page's loop, nothing synthesized (${rendered} frames)`);
    await press(page, ['m']);
    const stopped = await page.waitForFunction(() => !Module.qorPage.loopPlaying, null, { timeout: 2000 })
      .then(() => true, () => false);
    await press(page, ['m']);
    check(stopped && await looping() && await synthesized() === rendered,
      'M stops the loop at once, and M again plays the tune from its buffer');
    await closePage(page, 'the page with music');
  }

  // ---- no synthesizer to be had: the start ends in error 201, as the
  // native game's does without a SoundFont (no service worker, which would
  // fetch it past the test's block)
  {
    const page = await openPage('the page without a synthesizer', { serviceWorkers: 'block' });
    await page.route('**/fluidsynth/*', (r) => r.abort());
    await page.goto(url, { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    const keys = [...world, ...midi, 'x', ...letters('kcyn'), 'x'];
    await press(page, keys);
    check(await pictureEquals(page, 'error201', nativeDump('error201', keys,
      ['--soundfont=/nonexistent/none.sf2'])), 'without the synthesizer the start ends in error 201');
    const bar = await page.evaluate(() => document.getElementById('status').textContent);
    check(/stopped with error 201 \(MIDI music could not start/.test(bar),
      `while the report waits the bar says the game stopped (${bar})`);
    // "Hit any key to return to system": the report drops the keys typed
    // during its short pause, so a key until the game has ended.
    let why = '';
    for (const until = Date.now() + 15000; !why && Date.now() < until;) {
      await press(page, ['x']);
      why = await page.waitForFunction(() => document.body.classList.contains('ended') &&
        document.getElementById('status').textContent, null, { timeout: 500 })
        .then((h) => h.jsonValue(), () => '');
    }
    check(/has ended: MIDI music could not start: the synthesizer could not be loaded/.test(why),
      `the page gives the reason (${why})`);
    await closePage(page, 'the page without a synthesizer');
  }

  // ---- the page made one file (make web-single), opened from file://:
  // the same pictures as the served page, the speaker heard
  {
    const single = path.join(site, '..', 'qor.html');
    const page = await openPage('the page made one file');
    await page.goto('file://' + single, { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    let keys = [...world, ...midi];
    await press(page, keys);
    check(await pictureEquals(page, 'single-title', nativeDump('title', keys)),
      'the single page from file:// shows the title');
    await press(page, ['x', ...config, 'x', ...moves]);
    keys = [...keys, 'x', ...config, 'x', ...moves];
    check(await pictureEquals(page, 'single-board', nativeDump('board', keys)),
      'the single page from file:// plays to the board');
    const heard = await page.waitForFunction(() => Module.qorPage.heardPeak > 0, null,
      { timeout: 10000 }).then(() => true, () => false);
    check(heard, 'the single page from file:// sounds the speaker');
    // qor-world share --page: that page with a world written in, which
    // starts (no world prompt).
    const shared = path.join(out, 'HEARTS.html');
    const made = spawnSync(path.join(build, 'qor-world'),
      ['share', '--page', path.join(nativeDir, 'HEARTS.QOR'), '-o', shared],
      { timeout: 30000, encoding: 'utf8', env: { ...process.env, QOR_WEB_PAGE: single } });
    check(made.status === 0, `qor-world share --page writes a page ${made.stderr}`);
    await page.goto('file://' + shared, { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    keys = [...midi, 'x', ...config, 'x'];
    await press(page, keys);
    check(await pictureEquals(page, 'shared-page', nativeDump('shared-page', keys, ['HEARTS'])),
      'the page qor-world share --page wrote plays its world from the start');
    await closePage(page, 'the page made one file');
  }

  // ---- the page as a home, in a browser with a profile as a player's is:
  // installable; after one visit online (music chosen once) the network
  // gone (the server stopped and chromium offline) and a reload plays, music
  // too
  {
    const origin = path.join(out, 'origin');
    fs.rmSync(origin, { recursive: true, force: true });
    fs.mkdirSync(origin);
    fs.symlinkSync(site, path.join(origin, 'a'));
    fs.cpSync(site, path.join(origin, 'b'), { recursive: true }); // a copy to build anew
    const home = await serveSite(origin);
    const profile = path.join(out, 'profile');
    fs.rmSync(profile, { recursive: true, force: true });
    const context = await launchChromiumProfile(nodeModules, profile, chromiumArgs,
      { viewport: { width: 960, height: 760 } });
    try {
      const page = await context.newPage();
      page.on('pageerror', (e) => check(false, 'no error on the page kept offline: ' + e.message));
      const start = async (address) => {
        if (address) await page.goto(address, { timeout: 30000 });
        else await page.reload({ timeout: 30000 });
        await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null,
          { timeout: 30000 });
        await page.locator('#screen').click();
      };
      await start(home.url + 'a/');
      const kept = await page.waitForFunction(() => navigator.serviceWorker.controller, null,
        { timeout: 30000 }).then(() => true, () => false);
      check(kept, 'the service worker keeps the page');

      // Two copies of the page under two paths of one origin save and
      // continue apart; a full storage gives "Not saved" with the reason and
      // the save before stays.
      const answers = '?midi=DEMO&music=off&speaker=on&notitle';
      const answerArgs = ['--midi=DEMO', '--music=off', '--speaker=on', '--no-title'];
      // Plays to a board (the native game's picture of it, returned) and
      // saves there.
      const saveAt = async (p, address, name, keys) => {
        await p.goto(address, { timeout: 30000 });
        await p.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null,
          { timeout: 30000 });
        await p.locator('#screen').click();
        await press(p, [...world, ...keys]);
        const board = nativeDump(name, [...world, ...keys], answerArgs);
        check(await pictureEquals(p, name, board), `the board to save under ${new URL(address).pathname}`);
        await press(p, ['S']);
        await p.locator('#save-download').waitFor({ state: 'visible', timeout: 10000 });
        return board;
      };
      const other = await context.newPage();
      const savedA = await saveAt(page, home.url + 'a/' + answers, 'home-a', moves);
      await other.goto(home.url + 'b/' + answers, { timeout: 30000 });
      await other.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null,
        { timeout: 30000 });
      check(await other.locator('#continue').isHidden(), 'the page under /b/ has no save of /a/\'s');
      const savedB = await saveAt(other, home.url + 'b/' + answers, 'home-b', ['ArrowDown', 'ArrowRight']);
      // The storage refuses the next save (as a full one does: a browser
      // whose quota was set low before the page opened its storage, below,
      // refuses every save; here one that took a save refuses the next).
      await other.evaluate(() => {
        IDBObjectStore.prototype.put = () => {
          throw new DOMException('the quota is used up', 'QuotaExceededError');
        };
      });
      await press(other, ['ArrowRight', 'S']);
      const full = await other.waitForFunction(() => /The game was not saved: .*storage/.test(
        document.getElementById('status').textContent), null, { timeout: 10000 })
        .then(() => true, () => false);
      check(full, `a refused save: not saved, with the reason (${await other.locator('#status').textContent()})`);
      {
        const fresh = await browser.newContext({ serviceWorkers: 'block' });
        const p = await fresh.newPage();
        const cdp = await fresh.newCDPSession(p);
        const origin = new URL(home.url).origin;
        await cdp.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: 1 });
        await p.goto(home.url + 'a/' + answers, { timeout: 30000 });
        await p.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture(), null,
          { timeout: 30000 });
        await p.locator('#screen').click();
        // (The sidebar's notice stands a moment only: watched in the screen's
        // text for screen readers as it changes.)
        await p.evaluate(() => {
          const region = document.getElementById('screen-text');
          window.noticeSeen = '';
          new MutationObserver(() => {
            if (/Not saved/.test(region.textContent)) window.noticeSeen = 'Not saved';
          }).observe(region, { subtree: true, childList: true, characterData: true });
        });
        await press(p, [...world, 'S']);
        const said = await p.waitForFunction(() => /The game was not saved: the browser's storage for this page is full/
          .test(document.getElementById('status').textContent), null, { timeout: 10000 })
          .then(() => true, () => false);
        const notice = await p.waitForFunction(() => window.noticeSeen, null, { timeout: 10000 })
          .then((h) => h.jsonValue(), () => '');
        check(said && notice === 'Not saved',
          'a full storage gives "Not saved" in the sidebar, and the page says why');
        await cdp.send('Storage.overrideQuotaForOrigin', { origin });
        await fresh.close();
      }
      for (const [p, address, saved, which] of [[other, 'b/', savedB, 'b'], [page, 'a/', savedA, 'a']]) {
        await p.goto(home.url + address + answers, { timeout: 30000 });
        await p.locator('#continue').waitFor({ state: 'visible', timeout: 10000 });
        await p.locator('#continue').click();
        await p.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture() &&
          /continue/.test(location.search), null, { timeout: 30000 });
        check(await pictureEquals(p, 'home-continued-' + which, saved),
          `the page under /${which}/ continues its own save` +
          (which === 'b' ? ', the one before the storage was full' : ''));
      }
      // A new build of the site under /b/ (its page changed, its service
      // worker made again as the build makes it): the open page is told,
      // and the next load is the new build whole, the old cache gone.
      const b = path.join(origin, 'b');
      const cacheNames = () => other.evaluate(async () => (await caches.keys())
        .filter((n) => n.includes('/b/')));
      const before = await cacheNames();
      fs.writeFileSync(path.join(b, 'index.html'), fs.readFileSync(path.join(b, 'index.html'), 'utf8')
        .replace('<title>QOR</title>', '<title>QOR, built anew</title>'));
      const here = path.dirname(new URL(import.meta.url).pathname);
      const rebuilt = spawnSync('cmake', [`-DSITE=${b}`, `-DOUT=${path.join(b, 'sw.js')}`,
        `-DTEMPLATE=${path.join(here, '../../src/frontend/host/web/service_worker.js')}`,
        '-P', path.join(here, '../../cmake/web_offline.cmake')], { timeout: 30000, encoding: 'utf8' });
      check(rebuilt.status === 0, `the service worker made again ${rebuilt.stderr}`);
      await other.goto(home.url + 'b/', { timeout: 30000 });
      const told = await other.locator('#new-version').waitFor({ state: 'visible', timeout: 30000 })
        .then(() => true, () => false);
      if (told) await Promise.all([other.waitForNavigation({ timeout: 30000 }),
        other.locator('#new-version').click()]);
      const after = await cacheNames();
      check(told && await other.title() === 'QOR, built anew' && after.length === 1 &&
        before.length === 1 && after[0] !== before[0],
      `a new build of the site replaces the old one (told: ${told}, caches ${before} then ${after})`);
      await other.close();
      await start(home.url + 'a/');
      const cdp = await context.newCDPSession(page);
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      check(installabilityErrors.length === 0,
        `chromium finds the page installable (${JSON.stringify(installabilityErrors)})`);
      await press(page, [...world, ...midi, 'x', ...letters('kcyn'), 'x']);
      const musicOnline = await page.waitForFunction(() => Module.qorPage.heardPeak > 0.01, null,
        { timeout: 60000 }).then(() => true, () => false);
      check(musicOnline, 'MIDI music plays online');
      const playback = await page.waitForFunction(() => Module.qorPage.audioLatency === 'playback', null,
        { timeout: 10000 }).then(() => true, () => false);
      check(playback, 'music alone sounds through a playback-latency context');

      home.server.kill();
      await context.setOffline(true);
      await cdp.send('Network.emulateNetworkConditions',
        { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
      await start('');
      let keys = [...world, ...midi];
      await press(page, keys);
      check(await pictureEquals(page, 'offline-title', nativeDump('title', keys)),
        'offline, a reload reaches the first prompt, answered to the title');
      await press(page, ['x', ...config, 'x', ...moves]);
      keys = [...keys, 'x', ...config, 'x', ...moves];
      check(await pictureEquals(page, 'offline-board', nativeDump('board', keys)),
        'offline, the game plays');
      await start('');
      await press(page, [...world, ...midi, 'x', ...letters('kcyn'), 'x']);
      const musicOffline = await page.waitForFunction(() => Module.qorPage.heardPeak > 0.01, null,
        { timeout: 60000 }).then(() => true, () => false);
      check(musicOffline, 'offline, MIDI music plays (chosen once online)');
    } finally {
      await context.close();
      home.server.kill();
    }
  }
} finally {
  await browser.close();
  server.kill();
}
console.log(failures.length ? `${failures.length} checks failed` : 'every check held');
process.exit(failures.length ? 1 : 0);
