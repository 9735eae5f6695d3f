// What the page's tests share: the checks and their report, the native
// game's dumps of a key script, the page's picture compared with one pixel
// for pixel, the canvas compared with the picture, and pages watched for
// errors and for what the Content-Security-Policy refuses.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// BUILD: the native build (qor, worlds/); OUT: where the dumps and the
// pictures of a failed comparison go; SITE: the site the pages play.
export function pageChecks(build, out, site) {
  const qor = path.join(build, 'qor');
  const worlds = path.join(build, 'worlds');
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

  // The canvas shows the picture at 4:3 (to the pixel), scaled: wherever the
  // picture is one colour around a pixel, the canvas has that colour at its
  // place. {w, h, tried, wrong}.
  function canvasShowsPicture(page) {
    return page.evaluate(() => {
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
  }

  // ------------------------------------------------------------ waits
  // The game's program has only the functions of its list instrumented to
  // wait (asyncify_waits.txt): every time the program awaits the page, the
  // page notes the program's functions on the stack (by their index; the
  // build's function map names them), and each page's close checks that
  // every one of them is on the list. With QOR_WAIT_FRAMES=FILE (a site
  // built with every function instrumented, QOR_WEB_ASYNCIFY_ALL=ON) the
  // functions seen are written there instead: the list again.
  const waitList = new Set(fs.readFileSync(new URL('../../src/frontend/host/web/asyncify_waits.txt',
    import.meta.url), 'utf8').split('\n').filter((l) => l && !l.startsWith('#')));
  const waitFramesOut = process.env.QOR_WAIT_FRAMES;
  // (Added to what the file holds: the page's tests write it in turn.)
  const waitFramesSeen = new Set(waitFramesOut && fs.existsSync(waitFramesOut)
    ? fs.readFileSync(waitFramesOut, 'utf8').split('\n').filter(Boolean) : []);
  let functionNames = null;
  const functionName = (index) => {
    if (!functionNames) {
      functionNames = new Map();
      for (const line of fs.readFileSync(path.join(site, '..', 'qor.js.symbols'), 'utf8').split('\n')) {
        const colon = line.indexOf(':');
        // The map writes a name's special characters as \XX (hex).
        if (colon > 0) functionNames.set(Number(line.slice(0, colon)), line.slice(colon + 1)
          .replace(/\\([0-9a-f]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16))));
      }
    }
    return functionNames.get(index) ?? `wasm-function[${index}]`;
  };
  // In the page: what the program awaits (the page's timer, its storage,
  // the synthesizer, the digest) notes the stack's wasm frames first (those
  // not noted before).
  function noteWaits() {
    if (new URLSearchParams(location.search).has('edit')) return;
    Error.stackTraceLimit = Infinity;
    const seen = new Set();
    const note = () => {
      const fresh = [];
      for (const m of new Error().stack.matchAll(/wasm-function\[(\d+)\]/g)) {
        if (!seen.has(m[1])) seen.add(m[1]), fresh.push(Number(m[1]));
      }
      if (fresh.length) window.qorNoteWaitFrames(fresh);
    };
    const noted = (object, names) => new Proxy(object, {
      get(target, name) {
        const v = target[name];
        if (name === 'synth' && v) return noted(v, ['open']);
        if (!names.includes(name) || typeof v !== 'function') return v;
        return (...args) => {
          note();
          return v.apply(target, args);
        };
      },
    });
    if (window.SubtleCrypto) {
      const digest = SubtleCrypto.prototype.digest;
      SubtleCrypto.prototype.digest = function (...args) {
        note();
        return digest.apply(this, args);
      };
    }
    let module;
    Object.defineProperty(window, 'Module', {
      configurable: true,
      get: () => module,
      set: (m) => {
        module = m;
        if (m && m.qorPage) m.qorPage = noted(m.qorPage, ['sleep', 'keepSave', 'restoreSaves', 'synth']);
      },
    });
  }
  // The page's wait stacks against the list (the game's documents; the
  // editor's program instruments all it may need).
  async function checkWaits(page, what) {
    // A round trip first: the page's notes still on their way arrive before.
    await page.evaluate(() => 0).catch(() => {});
    const frames = [...page.waitFrames];
    if (!site || !frames.length) return;
    const names = frames.map(functionName);
    if (waitFramesOut) {
      for (const n of names) waitFramesSeen.add(n);
      const list = [...waitFramesSeen].sort();
      fs.writeFileSync(waitFramesOut, list.join('\n') + '\n');
      return;
    }
    const missing = names.filter((n) => !waitList.has(n));
    check(missing.length === 0, `every function on a wait's stack on ${what} is instrumented to wait ` +
      `(asyncify_waits.txt lacks ${missing.join(', ') || 'none'})`);
  }

  // A new page of the browser, under watch: an error on it, or anything its
  // Content-Security-Policy refuses, fails the check named `what`.
  // (The browser says on the console what the policy refused, through every
  // reload of the page.)
  async function openPage(browser, what, options = { viewport: { width: 960, height: 760 } }) {
    const page = await browser.newPage(options);
    page.on('pageerror', (e) => check(false, `no error on ${what}: ${e.message}`));
    // (Kept outside the page: a page may go to several documents.)
    page.waitFrames = new Set();
    await page.exposeFunction('qorNoteWaitFrames', (frames) => frames.forEach((i) => page.waitFrames.add(i)));
    await page.addInitScript(noteWaits);
    page.refused = [];
    page.on('console', (m) => {
      if (/Content Security Policy/.test(m.text())) page.refused.push(m.text());
    });
    return page;
  }
  async function closePage(page, what) {
    check(page.refused.length === 0, `the policy refuses nothing on ${what} ${page.refused.join(' ')}`);
    await checkWaits(page, what);
    await page.close();
  }

  return { check, failures, worlds, nativeDir, nativeDump, toScript, pictureEquals, canvasShowsPicture,
    openPage, closePage };
}
