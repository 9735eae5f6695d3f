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

import { launchChromium, serveSite } from '../../tools/web/site_browser.mjs';

const [site, build, nodeModules, out] = process.argv.slice(2).map((p) => path.resolve(p));
const qor = path.join(build, 'qor');
const worlds = path.join(build, 'worlds');
if (!fs.existsSync(path.join(site, 'qor.wasm'))) {
  console.log(`no web site in ${site} (make web builds it)`);
  process.exit(77);
}
fs.mkdirSync(out, { recursive: true });

const failures = [];
const check = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
};

// ------------------------------------------------------------ native dumps
// Keys as the page's keyboard names them, and as the key script writes them.
const scriptKey = { Enter: '{Enter}', Escape: '{Esc}', ArrowRight: '{Right}', ArrowLeft: '{Left}',
  ArrowUp: '{Up}', ArrowDown: '{Down}' };
const toScript = (keys) => keys.map((k) => scriptKey[k] || k).join('');
const nativeDir = path.join(out, 'native');
fs.mkdirSync(nativeDir, { recursive: true });
for (const f of ['DEMO.QOR', 'DEMO.MID']) fs.copyFileSync(path.join(worlds, f), path.join(nativeDir, f));

function nativeDump(name, keys, tail = []) {
  const png = path.join(out, `${name}.native.png`);
  const r = spawnSync(qor, ['--frontend=headless', `--keys=${toScript(keys)}`, `--screen-dump=${png}`,
    ...tail], { cwd: nativeDir, timeout: 30000, encoding: 'utf8' });
  if (r.status !== 0 && r.status !== 1) throw new Error(`${qor} ${name}: ${r.status} ${r.stderr}`);
  return fs.readFileSync(png).toString('base64');
}

// ------------------------------------------------------------ the page
// Waits until the page's picture equals the PNG (the game may still be on
// its way there, a blinking cell may be in its dark half); on a timeout
// says how far they differ and keeps both pictures.
async function pictureEquals(page, name, pngBase64, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  let last = null;
  for (;;) {
    last = await page.evaluate(async (b64) => {
      const shown = Module.qorPage.picture();
      if (!shown) return { differ: -1 };
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bmp = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
        { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const c = new OffscreenCanvas(bmp.width, bmp.height);
      const ctx = c.getContext('2d');
      ctx.drawImage(bmp, 0, 0);
      const want = ctx.getImageData(0, 0, bmp.width, bmp.height);
      if (want.width !== shown.width || want.height !== shown.height)
        return { differ: -2, size: `${shown.width}x${shown.height} for ${want.width}x${want.height}` };
      let differ = 0, first = null;
      for (let i = 0; i < want.data.length; i += 4) {
        if (want.data[i] !== shown.data[i] || want.data[i + 1] !== shown.data[i + 1] ||
            want.data[i + 2] !== shown.data[i + 2]) {
          if (!first) first = { x: (i / 4) % want.width, y: Math.floor(i / 4 / want.width) };
          ++differ;
        }
      }
      return { differ, first };
    }, pngBase64);
    if (last.differ === 0) return true;
    if (Date.now() > until) break;
    await page.waitForTimeout(50);
  }
  // Kept for a look: the page's picture beside the native one.
  const shot = await page.evaluate(() => {
    const image = Module.qorPage.picture();
    if (!image) return null;
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    c.getContext('2d').putImageData(image, 0, 0);
    return c.toDataURL('image/png').split(',')[1];
  });
  if (shot) fs.writeFileSync(path.join(out, `${name}.page.png`), Buffer.from(shot, 'base64'));
  console.log(`  ${name}: ${JSON.stringify(last)}`);
  return false;
}

async function press(page, keys) {
  for (const k of keys) await page.keyboard.press(k, { delay: 10 });
}

// A new page of the browser, under watch: an error on it, or anything its
// Content-Security-Policy refuses, fails the check named `what`.
// (The browser says on the console what the policy refused, through every
// reload of the page.)
async function openPage(what) {
  const page = await browser.newPage({ viewport: { width: 960, height: 760 } });
  page.on('pageerror', (e) => check(false, `no error on ${what}: ${e.message}`));
  page.refused = [];
  page.on('console', (m) => {
    if (/Content Security Policy/.test(m.text())) page.refused.push(m.text());
  });
  return page;
}
async function closePage(page, what) {
  check(page.refused.length === 0, `the policy refuses nothing on ${what} ${page.refused.join(' ')}`);
  await page.close();
}

const letters = (text) => [...text];
const world = [...letters('DEMO'), 'Enter'];
const midi = [...letters('DEMO'), 'Enter'];
const config = letters('kcny');
const moves = Array(8).fill('ArrowRight'); // onto a pick-up eight cells right of the start
let boardKeys = []; // the keys to the board (whose recording is downloaded)

const { server, url } = await serveSite(site);
const browser = await launchChromium(nodeModules, ['--autoplay-policy=no-user-gesture-required',
  '--mute-audio']);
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
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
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
    await page.locator('#screen').click();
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
    const shown = await page.evaluate(() => {
      const pic = Module.qorPage.picture();
      const c = document.getElementById('screen');
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const at = (d, w, x, y) => (d[(y * w + x) * 4] << 16) | (d[(y * w + x) * 4 + 1] << 8) |
        d[(y * w + x) * 4 + 2];
      let tried = 0, wrong = 0;
      for (let y = 2; y < pic.height - 2; y += 3)
        for (let x = 2; x < pic.width - 2; x += 3) {
          const v = at(pic.data, pic.width, x, y);
          let flat = true;
          for (let dy = -2; dy <= 2 && flat; ++dy)
            for (let dx = -2; dx <= 2 && flat; ++dx) flat = at(pic.data, pic.width, x + dx, y + dy) === v;
          if (!flat) continue;
          ++tried;
          const cx = Math.floor((x + 0.5) * c.width / pic.width), cy = Math.floor((y + 0.5) * c.height / pic.height);
          if (at(data, c.width, cx, cy) !== v) ++wrong;
        }
      return { w: c.width, h: c.height, tried, wrong };
    });
    check(Math.abs(shown.w * 3 - shown.h * 4) <= 4 && shown.tried > 1000 && shown.wrong === 0,
      `the canvas shows the picture at 4:3 (${shown.w} x ${shown.h}, ${shown.tried} places, ${shown.wrong} wrong)`);
    const heard = await page.waitForFunction((before) => Module.qorPage.heardPeak > before,
      heardBefore, { timeout: 10000 }).then(() => true, () => false);
    check(heardBefore === 0 && heard, 'the speaker heard after the pick-up (music off), not before');
    // The pad's Back button: help (H), by the pad table.
    await page.evaluate(() => { window.testPad.buttons[8].pressed = true; });
    await page.waitForFunction(() => Module.qorPage.padRead && Module.qorPage.padRead[8], null, { timeout: 10000 });
    await page.evaluate(() => { window.testPad.buttons[8].pressed = false; });
    keys = [...keys, 'h'];
    check(await pictureEquals(page, 'help', nativeDump('help', keys)),
      'the help screen, from the gamepad\'s Back button');
    await press(page, ['Enter', 'q']);
    keys = [...keys, 'Enter', 'q'];
    check(await pictureEquals(page, 'exit', nativeDump('exit', keys)), 'the exit text');
    const said = await page.waitForFunction(
      () => document.body.classList.contains('ended') &&
        /has ended/.test(document.getElementById('status').textContent), null, { timeout: 10000 })
      .then(() => true, () => false);
    check(said, 'the page says the game has ended');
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
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.replay.asked > 0, null,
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
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.replay.asked > 0, null,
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
    spawnSync(qor, ['--frontend=headless', `--replay=${stored}`, `--screen-dump=${png}`],
      { cwd: nativeDir, timeout: 30000 });
    await page.goto('about:blank'); // a new document, not a new hash of this one
    await page.goto(url + '#replay=' + zlib.gzipSync(fs.readFileSync(stored)).toString('base64url') +
      '&speed=16', { timeout: 30000 });
    check(await pictureEquals(page, 'stored-playthrough', fs.readFileSync(png).toString('base64')),
      'a stored playthrough replays on the page at 16x to the native replay\'s last picture');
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
    const shared = spawnSync(path.join(build, 'qor-world'),
      ['share', path.join(nativeDir, 'LINKED.QOR'), url + 'index.html'], { timeout: 30000, encoding: 'utf8' });
    const link = shared.stdout.trim();
    check(shared.status === 0 && link.startsWith(url + 'index.html#world='), 'qor-world share makes a link');
    await page.goto(link, { timeout: 30000 });
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    const keys = [...midi, 'x', ...config, 'x'];
    await press(page, keys);
    check(await pictureEquals(page, 'linked', nativeDump('linked', keys, ['LINKED'])),
      `the world of a #world= link (${link.length} characters) is played`);
    await closePage(page, 'the linked page');
  }

  // ---- a world dropped on the page at the prompt, then named there
  {
    const bytes = fs.readFileSync(path.join(nativeDir, 'LINKED.QOR'));
    const page = await openPage('the page of the drop');
    await page.goto(url, { timeout: 30000 });
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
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

  // ---- answers given ahead in the address, as on the command line; the
  // page's volumes kept in the browser
  {
    const page = await openPage('the page with answers');
    await page.goto(url + '?midi=DEMO&music=off&speaker=on&notitle', { timeout: 30000 });
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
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
    await page.locator('#effects-volume').fill('40');
    await page.reload({ timeout: 30000 });
    check(await page.locator('#effects-volume').inputValue() === '40',
      'a volume set on the page is kept for the next visit');
    await closePage(page, 'the page with answers');
  }

  // ---- S saves into the browser's storage; after a reload the page offers
  // to continue, and continuing shows the board as it was (as the native
  // qor --continue does from that very file); a damaged save is refused
  {
    const page = await openPage('the page that saves');
    await page.goto(url + '?midi=DEMO&music=off&speaker=on&notitle', { timeout: 30000 });
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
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
    const kept = await page.waitForFunction(() => {
      for (let i = 0; i < localStorage.length; ++i)
        if (localStorage.key(i).startsWith('qor:save:DEMO.QOR-'))
          return [localStorage.key(i).slice(9), JSON.parse(localStorage.getItem(localStorage.key(i))).data];
      return null;
    }, null, { timeout: 10000 }).then((h) => h.jsonValue(), () => null);
    check(kept && /^DEMO\.QOR-[0-9a-f]{16}\.sav$/.test(kept[0]), 'S keeps the save in the browser');
    await page.reload({ timeout: 30000 });
    const offer = page.locator('#continue');
    await offer.waitFor({ state: 'visible', timeout: 10000 });
    await offer.click();
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.picture() &&
      /continue/.test(location.search), null, { timeout: 30000 });
    const same = await pictureEquals(page, 'continued-saved', before);
    check(same, 'continuing the saved world after a reload shows the picture of before');
    // Its recording starts from the save (the save in it, base64).
    const continuedRec = await page.evaluate(() => Array.from(Module.qorPage.recording()));
    if (kept) {
      const data = path.join(out, 'data');
      fs.mkdirSync(path.join(data, 'qor', 'saves'), { recursive: true });
      fs.writeFileSync(path.join(data, 'qor', 'saves', kept[0]), Buffer.from(kept[1], 'base64'));
      process.env.XDG_DATA_HOME = data;
      check(await pictureEquals(page, 'continued', nativeDump('continued', [], ['--continue', 'DEMO'])),
        'the native qor --continue of the page\'s save file shows the page\'s picture');
      delete process.env.XDG_DATA_HOME;
    }
    // A damaged save: refused with the reason, nothing started.
    await page.evaluate((name) => {
      const kept = JSON.parse(localStorage.getItem('qor:save:' + name));
      const bin = atob(kept.data);
      kept.data = btoa(bin.slice(0, 100) + String.fromCharCode(bin.charCodeAt(100) ^ 1) + bin.slice(101));
      localStorage.setItem('qor:save:' + name, JSON.stringify(kept));
    }, kept ? kept[0] : '');
    await page.reload({ timeout: 30000 });
    const why = await page.waitForFunction(() => document.body.classList.contains('ended') &&
      document.getElementById('status').textContent, null, { timeout: 20000 })
      .then((h) => h.jsonValue(), () => '');
    check(/has ended: .*is damaged \(its checksum does not match\)/.test(why),
      `a damaged save is refused with its reason (${why})`);
    await page.goto(url + '#replay=' + zlib.gzipSync(Buffer.from(continuedRec)).toString('base64url'),
      { timeout: 30000 });
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    check(await pictureEquals(page, 'continued-replay', before),
      'the recording of the continued game replays on the page from its save');
    await closePage(page, 'the page that saves');
  }

  // ---- MIDI music from a MIDI file dropped on the page (the speaker off,
  // so what is heard is the music)
  {
    const page = await openPage('the page with music');
    await page.goto(url, { timeout: 30000 });
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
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
    await closePage(page, 'the page with music');
  }

  // ---- no synthesizer to be had: the start ends in error 201, as the
  // native game's does without a SoundFont
  {
    const page = await openPage('the page without a synthesizer');
    await page.route('**/fluidsynth/*', (r) => r.abort());
    await page.goto(url, { timeout: 30000 });
    await page.waitForFunction(() => Module.qorPage && Module.qorPage.picture(), null, { timeout: 30000 });
    await page.locator('#screen').click();
    const keys = [...world, ...midi, 'x', ...letters('kcyn'), 'x'];
    await press(page, keys);
    check(await pictureEquals(page, 'error201', nativeDump('error201', keys,
      ['--soundfont=/nonexistent/none.sf2'])), 'without the synthesizer the start ends in error 201');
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
} finally {
  await browser.close();
  server.kill();
}
console.log(failures.length ? `${failures.length} checks failed` : 'every check held');
process.exit(failures.length ? 1 : 0);
