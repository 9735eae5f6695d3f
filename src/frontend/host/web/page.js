// The page's side of the web host (web_host.cpp calls into Module.qorPage):
// the files the game starts with, keys, the canvas, the idle wait's timer,
// the sound's AudioWorklet, full screen, screenshots and the settings kept
// in the browser. Runs before the program (emcc --pre-js) in one script.
/* global Module, FS, addRunDependency, removeRunDependency, HEAPU8, HEAPF32 */

(function () {
  'use strict';
  const page = {};
  Module.qorPage = page;
  const $ = (id) => document.getElementById(id);
  const status = (text) => {
    const el = $('status');
    if (el) el.textContent = text;
  };
  const stored = (() => {
    try {
      return JSON.parse(localStorage.getItem('qor-settings') || '{}');
    } catch (e) {
      return {};
    }
  })();
  const store = () => {
    try {
      localStorage.setItem('qor-settings', JSON.stringify(stored));
    } catch (e) {
      // Private browsing: settings last for this page only.
    }
  };

  // ------------------------------------------------------------ the folder
  // The game's current folder: the demo world and its tune, a world from
  // the link, files chosen or dropped. Nothing leaves the page.
  const kFolder = '/qor';
  const kFonts = '/qor-fonts';
  const kMaxWorldBytes = 65536; // a world is 10869 bytes
  const params = new URLSearchParams(location.search);
  const hash = new URLSearchParams(location.hash.replace(/^#/, ''));

  // Unpacks gzip data, refusing more than `limit` bytes unpacked.
  async function gunzip(bytes, limit = 1 << 20) {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'))
      .getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const r = await reader.read();
      if (r.done) break;
      size += r.value.length;
      if (size > limit) {
        reader.cancel();
        throw new Error('more than ' + limit + ' bytes unpacked');
      }
      parts.push(r.value);
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }
  async function gzip(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }
  function base64urlToBytes(text) {
    const b64 = text.replace(/-/g, '+').replace(/_/g, '/');
    const bin = atob(b64 + '='.repeat((4 - (b64.length % 4)) % 4));
    return Uint8Array.from(bin, (c) => c.charCodeAt(0));
  }
  function bytesToBase64url(bytes) {
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  page.worldLink = async (bytes) => '#world=' + bytesToBase64url(await gzip(bytes));

  async function fetchBytes(name) {
    const r = await fetch(name);
    if (!r.ok) throw new Error(name + ': ' + r.status + ' ' + r.statusText);
    return new Uint8Array(await r.arrayBuffer());
  }
  // A file for the folder, named as DOS would show it.
  function folderName(name) {
    return name.replace(/^.*[\\/]/, '').toUpperCase();
  }
  page.addFile = (name, bytes) => FS.writeFile(kFolder + '/' + folderName(name), bytes);

  // Files chosen or dropped go into the folder, where the prompts' listings
  // show them. A world chosen once the game is past its prompt gets a link
  // that plays it (the game plays one world a run).
  async function takeFiles(list) {
    const names = [];
    let world = null;
    for (const file of list) {
      const name = folderName(file.name);
      if (/\.REC$/.test(name)) {
        // A recording: the page starts again and replays it, from a link
        // that shows the run to whoever opens it.
        if (file.size > 16 << 20) {
          status(file.name + ' is too large for a link; replay it with qor --replay');
          continue;
        }
        const link = '#replay=' + bytesToBase64url(await gzip(new Uint8Array(await file.arrayBuffer())));
        location.hash = link;
        return;
      }
      if (!/\.(QOR|MID|MIDI)$/.test(name)) {
        status(file.name + ' is not a world (.QOR), a MIDI file (.MID) or a recording (.rec); it is left out');
        continue;
      }
      if (file.size > (name.endsWith('.QOR') ? kMaxWorldBytes : 16 << 20)) {
        status(file.name + ' is too large to be a ' + (name.endsWith('.QOR') ? 'world' : 'MIDI') +
          ' file; it is left out');
        continue;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      page.addFile(name, bytes);
      names.push(name);
      if (name.endsWith('.QOR')) world = bytes;
    }
    if (!names.length) return;
    const text = names.join(', ') + (names.length > 1 ? ' are' : ' is') + ' in the folder now.';
    const bar = $('status');
    status(text);
    if (world && bar) {
      const a = document.createElement('a');
      a.textContent = 'Play ' + names.filter((n) => n.endsWith('.QOR')).pop() + ' from the start';
      a.href = location.pathname + location.search + (await page.worldLink(world));
      bar.appendChild(document.createTextNode(' '));
      bar.appendChild(a);
    }
  }
  page.takeFiles = takeFiles;

  // The arguments of the address: ?midi=DEMO&music=on&speaker=on&notitle
  // as the command line's --midi=DEMO --music=on --speaker=on --no-title.
  const kAddressOptions = {
    midi: 'midi', music: 'music', speaker: 'speaker', notitle: 'no-title', 'no-title': 'no-title',
    // (gamepad is the page's own: see listenForPads)
    'speaker-filter': 'speaker-filter', 'music-volume': 'music-volume',
    'effects-volume': 'effects-volume', continue: 'continue',
  };
  function addressArguments() {
    const args = [];
    for (const pair of params) {
      const key = pair[0], value = pair[1];
      const name = kAddressOptions[key];
      if (!name) continue;
      args.push(value === '' ? '--' + name : '--' + name + '=' + value);
    }
    return args;
  }

  Module.arguments = addressArguments();
  // The files are asked for at once, while the program itself loads.
  const startFiles = Promise.all([
    fetchBytes('DEMO.QOR'), fetchBytes('DEMO.MID'),
    fetchBytes('fonts/cp865-8x14.psf.gz'), fetchBytes('fonts/cp850-8x14.psf.gz'),
  ]);
  startFiles.catch(() => {}); // reported when the folder is made
  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    addRunDependency('qor-files');
    (async () => {
      FS.mkdir(kFolder);
      FS.mkdir(kFonts);
      const files = await startFiles;
      FS.writeFile(kFolder + '/DEMO.QOR', files[0]);
      FS.writeFile(kFolder + '/DEMO.MID', files[1]);
      FS.writeFile(kFonts + '/cp865-8x14.psf', await gunzip(files[2]));
      FS.writeFile(kFonts + '/cp850-8x14.psf', await gunzip(files[3]));
      const linked = hash.get('world');
      if (linked) {
        let bytes;
        try {
          bytes = await gunzip(base64urlToBytes(linked), kMaxWorldBytes);
        } catch (e) {
          throw new Error('the world in the link cannot be read (' + e.message +
            '); a link holds a world file gzipped and base64url-encoded');
        }
        FS.writeFile(kFolder + '/LINKED.QOR', bytes);
        Module.arguments.push('LINKED');
      } else if (hash.get('replay')) {
        let bytes;
        try {
          bytes = await gunzip(base64urlToBytes(hash.get('replay')), 256 << 20);
        } catch (e) {
          throw new Error('the recording in the link cannot be read (' + e.message +
            '); a link holds a recording gzipped and base64url-encoded');
        }
        FS.writeFile('/qor-replay.rec', bytes);
        Module.arguments.push('--replay=/qor-replay.rec');
      } else if (params.has('continue')) {
        Module.arguments.push('DEMO'); // not the newest save: that may be a linked world's
      }
      FS.chdir(kFolder);
      removeRunDependency('qor-files');
    })().catch((e) => {
      status('The page could not start: ' + e.message);
      page.failed = e.message;
    });
  });
  Module.print = (text) => console.log(text);
  Module.printErr = (text) => {
    console.warn(text);
    if (/^qor: /.test(text)) page.lastError = text.slice(5);
  };
  Module.onAbort = (what) => status('The game stopped: ' + what);

  // ------------------------------------------------------------ saves
  // Each save file (about 52 KB) is kept whole in localStorage, base64, under
  // "qor-save:" and its file name, with the time it was written; the
  // program's saves folder gets them back at the start. Synchronous, as the
  // program reads its folder at once; a few dozen worlds fit the browser's
  // few megabytes.
  const kSavePrefix = 'qor-save:';
  function storedSaves() {
    const out = [];
    try {
      for (let i = 0; i < localStorage.length; ++i) {
        const key = localStorage.key(i);
        if (key.startsWith(kSavePrefix)) out.push(key.slice(kSavePrefix.length));
      }
    } catch (e) {
      // no storage: no saves
    }
    return out;
  }
  page.restoreSaves = (folder) => {
    let made = '';
    for (const part of folder.split('/').filter((p) => p)) {
      made += '/' + part;
      try {
        FS.mkdir(made);
      } catch (e) {
        // there already
      }
    }
    for (const name of storedSaves()) {
      if (!/^[^/]+\.sav$/.test(name)) continue;
      try {
        const kept = JSON.parse(localStorage.getItem(kSavePrefix + name));
        const bin = atob(kept.data);
        const file = folder + '/' + name;
        FS.writeFile(file, Uint8Array.from(bin, (c) => c.charCodeAt(0)));
        FS.utime(file, kept.time, kept.time);
      } catch (e) {
        console.warn('the kept save ' + name + ' cannot be read: ' + e.message);
      }
    }
  };
  page.keepSave = (file) => {
    const bytes = FS.readFile(file);
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    try {
      localStorage.setItem(kSavePrefix + file.replace(/^.*\//, ''),
        JSON.stringify({ time: Date.now(), data: btoa(bin) }));
    } catch (e) {
      return "the browser's storage did not take it (" + e.name + ')';
    }
    offerContinue();
    return '';
  };
  page.saveFailed = (why) => status('The game was not saved: ' + why);
  // A link that goes on with this page's world (the demo, or the linked
  // one) where it was saved; the program says why when it cannot.
  function offerContinue() {
    const el = $('continue');
    if (!el || params.has('continue')) return;
    const world = hash.get('world') ? 'LINKED.QOR' : 'DEMO.QOR';
    if (!storedSaves().some((n) => n.startsWith(world + '-'))) return;
    const search = new URLSearchParams(params);
    search.set('continue', '');
    el.href = location.pathname + '?' + search.toString().replace(/=(&|$)/g, '$1') + location.hash;
    el.textContent = 'Continue the saved ' + world;
    el.hidden = false;
  }

  // ------------------------------------------------------------ keys
  const keys = [];
  let wake = null;
  let inputFlag = false;
  const kTyped = 1 << 16, kExtended = 1 << 17;
  const kHigh = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
  const kExtendedKeys = {
    ArrowUp: 72, ArrowLeft: 75, ArrowRight: 77, ArrowDown: 80, Home: 71, End: 79, PageUp: 73,
    PageDown: 81, Insert: 82, Delete: 83,
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
  };
  const kControlKeys = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };
  // The PC's code of a character, or -1 where code page 437 has none.
  function pcCode(ch) {
    const u = ch.codePointAt(0);
    if (u < 128) return u;
    const i = kHigh.indexOf(ch);
    return i >= 0 ? 128 + i : -1;
  }
  function wakeGame() {
    inputFlag = true;
    if (wake) {
      const w = wake;
      wake = null;
      w();
    }
  }
  page.sendKey = (code) => {
    keys.push(code);
    wakeGame();
  };
  page.typeText = (text) => {
    for (const ch of text.replace(/\r\n?/g, '\n')) {
      const c = ch === '\n' ? 13 : pcCode(ch);
      if (c >= 0) keys.push(c | kTyped);
    }
    wakeGame();
  };
  page.takeKey = () => (keys.length ? keys.shift() : -1);
  page.inputWaiting = () => {
    const was = inputFlag || keys.length > 0;
    inputFlag = false;
    return was ? 1 : 0;
  };
  // The key code for a keydown, or -1 for a key the game does not get.
  function keyCode(e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return -1;
    if (e.key in kExtendedKeys) return kExtended | (kExtendedKeys[e.key] << 8);
    if (e.key in kControlKeys) return kControlKeys[e.key];
    if (Array.from(e.key).length === 1) return pcCode(e.key);
    return -1;
  }
  function gameHasFocus(e) {
    const t = e.target;
    return !(t && (t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.tagName === 'TEXTAREA'));
  }
  window.addEventListener('keydown', (e) => {
    startSound();
    if (!gameHasFocus(e)) return;
    if (e.key === 'F11' && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      toggleFullScreen();
      return;
    }
    if (e.key === 'F12' && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      page.screenshot();
      return;
    }
    const code = keyCode(e);
    if (code < 0) return;
    e.preventDefault();
    if (!page.running) return;
    keyAt = performance.now();
    page.sendKey(code);
  });
  window.addEventListener('paste', (e) => {
    if (!gameHasFocus(e) || !page.running) return;
    e.preventDefault();
    page.typeText(e.clipboardData.getData('text'));
  });

  // The idle wait: a timer, or a key first. A wait of 0 still lets the page
  // run (a message, not a timer, so it is not slowed to 4 ms).
  const channel = new MessageChannel();
  let channelWaiter = null;
  channel.port1.onmessage = () => {
    const w = channelWaiter;
    channelWaiter = null;
    if (w) w();
  };
  page.sleep = (ms) =>
    new Promise((resolve) => {
      if (ms <= 0) {
        channelWaiter = resolve;
        channel.port2.postMessage(0);
        return;
      }
      let timer = 0;
      wake = () => {
        clearTimeout(timer);
        resolve();
      };
      // Whole milliseconds, never early; no timer at all when the game
      // waits for input alone.
      if (!Number.isFinite(ms)) return;
      timer = setTimeout(() => {
        wake = null;
        resolve();
      }, Math.ceil(ms));
    });

  // The first gamepad in the standard layout: its buttons 0..15 held (a bit
  // each), or -1 when there is none; its left stick as x << 16 | y, each
  // -32768..32767. A pad plugged in wakes the game, which then looks at it
  // every frame's time while it is there.
  let padsSeen = false; // no look at the Gamepad API before a pad has shown up
  function standardPad() {
    if (!padsSeen || !navigator.getGamepads) return null;
    for (const p of navigator.getGamepads()) if (p && p.connected && p.mapping === 'standard') return p;
    return null;
  }
  page.padButtons = () => {
    const p = standardPad();
    if (!p || !page.running) return -1;
    let bits = 0;
    for (let i = 0; i < 16 && i < p.buttons.length; ++i) if (p.buttons[i].pressed) bits |= 1 << i;
    page.padRead = bits; // what the game last read (the page's test waits for it)
    return bits;
  };
  page.padStick = () => {
    const p = standardPad();
    if (!p || p.axes.length < 2) return 0;
    const axis = (v) => Math.max(-32768, Math.min(32767, Math.round(v * 32767))) & 0xFFFF;
    return (axis(p.axes[0]) << 16) | axis(p.axes[1]);
  };
  // Only when the player asks for it (the bar's box, kept; or ?gamepad):
  // once a page listens for pads the browser looks at its devices sixty
  // times a second, which costs more than the whole game at rest.
  function listenForPads() {
    window.addEventListener('gamepadconnected', () => {
      padsSeen = true;
      wakeGame();
    });
    // A pad already known to the browser shows up at once.
    if (navigator.getGamepads && Array.from(navigator.getGamepads()).some((p) => p)) padsSeen = true;
  }
  page.listenForPads = listenForPads;

  // ------------------------------------------------------------ picture
  let canvas = null, ctx = null;
  let canvasW = 0, canvasH = 0;
  let picture = null; // {ptr, w, h}: the unscaled picture in the program's memory
  function placeCanvas() {
    if (!canvas) return;
    const box = canvas.parentElement.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    // The picture shown at 4:3, as large as the box allows.
    let w = Math.floor(box.width * dpr), h = Math.floor(box.height * dpr);
    if (w * 3 > h * 4) w = Math.floor((h * 4) / 3);
    else h = Math.floor((w * 3) / 4);
    w = Math.max(4, w);
    h = Math.max(3, h);
    if (w !== canvasW || h !== canvasH) {
      canvasW = w;
      canvasH = h;
      canvas.width = w;
      canvas.height = h;
      canvas.style.width = w / dpr + 'px';
      canvas.style.height = h / dpr + 'px';
      wakeGame();
    }
  }
  page.canvasSize = () => (canvasW << 16) | canvasH;
  // For the bench: when the first picture was shown (ms from the
  // navigation), and per key the time from its keydown to the frame that
  // first shows the canvas drawn after it (that frame's animation callback).
  let keyAt = 0;
  page.keyToFrame = [];
  page.showCanvas = (ptr, w, h, x, y, cw, ch) => {
    if (!ctx || w !== canvas.width || h !== canvas.height) return;
    // Only the rectangle that changed goes to the canvas (a whole canvas's
    // worth for a cell costs the browser more than the drawing).
    const image = new ImageData(cw, ch);
    for (let row = 0; row < ch; ++row) {
      const from = ptr + ((y + row) * w + x) * 4;
      image.data.set(HEAPU8.subarray(from, from + cw * 4), row * cw * 4);
    }
    ctx.putImageData(image, x, y);
    page.frames = (page.frames || 0) + 1;
    if (page.firstPictureAt === undefined) page.firstPictureAt = performance.now();
    if (keyAt) {
      const at = keyAt;
      keyAt = 0;
      requestAnimationFrame(() => page.keyToFrame.push(performance.now() - at));
    }
  };
  page.showPicture = (ptr, w, h) => {
    picture = { ptr, w, h };
  };
  // The unscaled picture as RGBA (what the canvas shows, before scaling).
  page.picture = () => {
    if (!picture) return null;
    const ptr = picture.ptr, w = picture.w, h = picture.h;
    const rgb = HEAPU8.subarray(ptr, ptr + w * h * 3);
    const out = new ImageData(w, h);
    for (let i = 0, j = 0; i < w * h * 3; i += 3, j += 4) {
      out.data[j] = rgb[i];
      out.data[j + 1] = rgb[i + 1];
      out.data[j + 2] = rgb[i + 2];
      out.data[j + 3] = 255;
    }
    return out;
  };
  // The recording of the run so far (the program writes it as the run goes,
  // docs/recording-format.md), as a file to download.
  page.recording = () => FS.readFile('/qor-run.rec');
  function downloadRecording() {
    let bytes;
    try {
      bytes = page.recording();
    } catch (e) {
      status('There is no recording yet');
      return;
    }
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
    a.download = 'qor-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
      two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds()) + '.rec';
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }
  page.screenshot = () => {
    const image = page.picture();
    if (!image) return;
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    c.getContext('2d').putImageData(image, 0, 0);
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    const name = 'qor-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
      two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds()) + '.png';
    c.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, 'image/png');
  };
  function toggleFullScreen() {
    const box = $('screen-box');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (box && box.requestFullscreen) box.requestFullscreen().catch(() => {});
  }
  page.toggleFullScreen = toggleFullScreen;

  // ------------------------------------------------------------ sound
  // The console's sound is rendered by the program a little ahead of the
  // clock and posted to this worklet, which plays it; it plays silence when
  // it has nothing. It reports what it played loudest, now and then.
  const kWorklet = `
class QorSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = []; this.at = 0; this.queued = 0; this.peak = 0; this.sinceReport = 0;
    this.port.onmessage = (e) => {
      this.blocks.push(e.data); this.queued += e.data.length;
      // Far behind (the page was held up): the oldest goes.
      while (this.queued > 24000 && this.blocks.length > 1) {
        this.queued -= this.blocks[0].length - this.at; this.blocks.shift(); this.at = 0;
      }
    };
  }
  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.blocks.length) {
      const b = this.blocks[0];
      const n = Math.min(out.length - i, b.length - this.at);
      for (let k = 0; k < n; ++k) {
        const v = b[this.at + k]; out[i + k] = v;
        const a = v < 0 ? -v : v; if (a > this.peak) this.peak = a;
      }
      i += n; this.at += n; this.queued -= n;
      if (this.at >= b.length) { this.blocks.shift(); this.at = 0; }
    }
    for (; i < out.length; ++i) out[i] = 0;
    this.sinceReport += out.length;
    if (this.peak > 0 && this.sinceReport >= 12000) {
      this.port.postMessage({ peak: this.peak }); this.peak = 0; this.sinceReport = 0;
    }
    return true;
  }
}
registerProcessor('qor-sound', QorSound);
`;
  let audio = null; // {context, node, gain}
  let audioRunning = false;
  page.heardPeak = 0; // the loudest sample played so far
  // The first key or click: the browser allows sound (and full screen, which
  // comes back when the player left the last game in it).
  function startSound() {
    if (audio) return;
    if (stored.fullscreen && !document.fullscreenElement) toggleFullScreen();
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC || !window.AudioWorkletNode) return;
    const context = new AC({ sampleRate: 48000, latencyHint: 'interactive' });
    audio = { context };
    const url = URL.createObjectURL(new Blob([kWorklet], { type: 'application/javascript' }));
    context.audioWorklet.addModule(url).then(() => {
      const node = new AudioWorkletNode(context, 'qor-sound', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      });
      node.port.onmessage = (e) => {
        page.heardPeak = Math.max(page.heardPeak, e.data.peak);
      };
      node.connect(context.destination);
      audio.node = node;
      audioRunning = true;
      return context.suspend(); // until there is something to hear
    }).catch((e) => console.warn('no sound: ' + e));
  }
  page.startSound = startSound;
  // The sound device rests while the game is silent: the context is
  // suspended a second after the last sound and resumed with the next.
  let lastPush = 0, restTimer = 0;
  page.audioRunning = () => (audioRunning && audio.context.state !== 'closed' ? 1 : 0);
  page.audioPush = (ptr, n) => {
    const frames = HEAPF32.slice(ptr >> 2, (ptr >> 2) + n);
    if (audio.context.state === 'suspended') audio.context.resume();
    audio.node.port.postMessage(frames, [frames.buffer]);
    lastPush = performance.now();
    if (!restTimer) {
      const rest = () => {
        if (performance.now() - lastPush < 1000) {
          restTimer = setTimeout(rest, 1000 - (performance.now() - lastPush) + 5);
          return;
        }
        restTimer = 0;
        audio.context.suspend();
      };
      restTimer = setTimeout(rest, 1005);
    }
  };

  // Volumes: the page's sliders, kept in the browser; the program asks.
  let volumesChanged = true;
  page.volumes = () => {
    volumesChanged = false;
    const v = (name, dflt) => (typeof stored[name] === 'number' ? stored[name] : dflt);
    return (v('musicVolume', -1) + 1) << 8 | (v('effectsVolume', -1) + 1);
  };
  page.volumesChanged = () => (volumesChanged ? 1 : 0);

  // ------------------------------------------------------------ MIDI music
  // FluidSynth's synthesizer compiled for the web (js-synthesizer's
  // libfluidsynth), in a module of its own, and the site's SoundFont; both
  // loaded when the first tune starts, never before.
  const kSynthScript = 'fluidsynth/libfluidsynth.js';
  const kSoundFont = 'soundfont/TimGM6mb.sf2';
  let synth = null; // {m: the synthesizer's module, id: its fluid_synth_t, buffers}
  page.cString = (text) => {
    const n = lengthBytesUTF8(text) + 1;
    const p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
  };
  async function fetchWithProgress(name, what) {
    const r = await fetch(name);
    if (!r.ok) throw new Error(name + ': ' + r.status + ' ' + r.statusText);
    const total = Number(r.headers.get('Content-Length')) || 0;
    const reader = r.body.getReader();
    const parts = [];
    let got = 0;
    for (;;) {
      const c = await reader.read();
      if (c.done) break;
      parts.push(c.value);
      got += c.value.length;
      status('Loading ' + what + ': ' + Math.round(got / 1024) + (total ? ' of ' +
        Math.round(total / 1024) : '') + ' KB');
    }
    const out = new Uint8Array(got);
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }
  page.synthOpen = async (sampleRate) => {
    // Opened again (the driver lets it go once a tune is rendered): the
    // one already loaded, as at power-on.
    if (synth) {
      synth.m._fluid_synth_system_reset(synth.id);
      return '';
    }
    try {
      const code = new TextDecoder().decode(await fetchWithProgress(kSynthScript, 'the synthesizer'));
      // Its messages go to the console, but for the file functions it has
      // no system for (it needs none).
      const m = { print: (t) => console.log(t),
        printErr: (t) => { if (!/ is a stub/.test(t)) console.warn(t); } };
      await new Promise((resolve, reject) => {
        m.onRuntimeInitialized = resolve;
        m.onAbort = (what) => reject(new Error('it stopped: ' + what));
        // Its own Module, apart from the game's.
        new Function('Module', code)(m);
      });
      const font = await fetchWithProgress(kSoundFont, 'the SoundFont');
      m.FS.writeFile('/TimGM6mb.sf2', font);
      const text = (t) => {
        const n = t.length * 4 + 1;
        const p = m._malloc(n);
        m.stringToUTF8(t, p, n);
        return p;
      };
      const settings = m._new_fluid_settings();
      if (!settings) throw new Error('its settings could not be made');
      m._fluid_settings_setnum(settings, text('synth.sample-rate'), sampleRate);
      m._fluid_settings_setint(settings, text('synth.cpu-cores'), 1);
      m._fluid_settings_setnum(settings, text('synth.gain'), 0.5);
      const id = m._new_fluid_synth(settings);
      if (!id) throw new Error('it could not be set up');
      if (m._fluid_synth_sfload(id, text('/TimGM6mb.sf2'), 1) === -1)
        throw new Error('the SoundFont ' + kSoundFont + ' could not be loaded');
      synth = { m, id, size: 0, left: 0, right: 0, sysex: 0, sysexSize: 0 };
      status('Playing, with MIDI music.');
      return '';
    } catch (e) {
      const why = 'the synthesizer could not be loaded: ' + e.message;
      status('MIDI music could not start: ' + why);
      return why;
    }
  };
  page.synthSoundFont = () => kSoundFont;
  page.synthMessage = (kind, ch, a, b) => {
    const m = synth.m, id = synth.id;
    switch (kind) {
      case 0: m._fluid_synth_noteon(id, ch, a, b); break;
      case 1: m._fluid_synth_noteoff(id, ch, a); break;
      case 2: m._fluid_synth_key_pressure(id, ch, a, b); break;
      case 3: m._fluid_synth_cc(id, ch, a, b); break;
      case 4: m._fluid_synth_program_change(id, ch, a); break;
      case 5: m._fluid_synth_channel_pressure(id, ch, a); break;
      case 6: m._fluid_synth_pitch_bend(id, ch, a); break;
      case 7: m._fluid_synth_system_reset(id); break;
    }
  };
  page.synthSysex = (bytes) => {
    const m = synth.m;
    if (bytes.length > synth.sysexSize) {
      if (synth.sysex) m._free(synth.sysex);
      synth.sysex = m._malloc(bytes.length);
      synth.sysexSize = bytes.length;
    }
    m.HEAPU8.set(bytes, synth.sysex);
    m._fluid_synth_sysex(synth.id, synth.sysex, bytes.length, 0, 0, 0, 0);
  };
  page.synthWrite = (frames, left, right) => {
    const m = synth.m;
    if (frames > synth.size) {
      if (synth.left) m._free(synth.left);
      if (synth.right) m._free(synth.right);
      synth.left = m._malloc(frames * 4);
      synth.right = m._malloc(frames * 4);
      synth.size = frames;
    }
    m._fluid_synth_write_float(synth.id, frames, synth.left, 0, 1, synth.right, 0, 1);
    HEAPF32.set(m.HEAPF32.subarray(synth.left >> 2, (synth.left >> 2) + frames), left >> 2);
    HEAPF32.set(m.HEAPF32.subarray(synth.right >> 2, (synth.right >> 2) + frames), right >> 2);
  };

  // ------------------------------------------------------------ the run
  page.running = false;
  page.hostDone = () => {
    page.running = false;
  };
  page.ended = (code, why) => {
    page.running = false;
    page.endStatus = code;
    why = why || (code ? page.lastError : '');
    status('The game has ended' + (why ? ': ' + why : '') +
      '. Reload the page to play again.');
    document.body.classList.add('ended');
  };
  Module.onRuntimeInitialized = () => {
    page.running = true;
    page.startedAt = performance.now(); // the program starts (for the bench)
    status('Playing. Keys go to the game; F11 full screen, F12 a screenshot.');
  };

  function setUp() {
    canvas = $('screen');
    ctx = canvas.getContext('2d', { alpha: false });
    placeCanvas();
    window.addEventListener('resize', placeCanvas);
    document.addEventListener('fullscreenchange', () => {
      stored.fullscreen = !!document.fullscreenElement;
      store();
      placeCanvas();
    });
    canvas.addEventListener('pointerdown', () => {
      startSound();
      canvas.focus();
    });
    const full = $('full');
    if (full) full.addEventListener('click', () => { toggleFullScreen(); canvas.focus(); });
    const rec = $('recording');
    if (rec) rec.addEventListener('click', (e) => { e.preventDefault(); downloadRecording(); canvas.focus(); });
    const shot = $('shot');
    if (shot) shot.addEventListener('click', () => { page.screenshot(); canvas.focus(); });
    for (const slider of [['music-volume', 'musicVolume'], ['effects-volume', 'effectsVolume']]) {
      const el = $(slider[0]), key = slider[1];
      if (!el) continue;
      if (typeof stored[key] === 'number') el.value = stored[key];
      el.addEventListener('input', () => {
        stored[key] = Number(el.value);
        store();
        volumesChanged = true;
        wakeGame();
      });
      el.addEventListener('change', () => canvas.focus());
    }
    const pads = $('gamepad');
    if (stored.gamepad || params.has('gamepad')) {
      if (pads) pads.checked = true;
      listenForPads();
    }
    if (pads) {
      pads.addEventListener('change', () => {
        stored.gamepad = pads.checked;
        store();
        // Listening stops with the page: unticked, the next visit does not.
        if (pads.checked) listenForPads();
        canvas.focus();
      });
    }
    const files = $('files');
    if (files) {
      files.addEventListener('change', () => {
        takeFiles(files.files).finally(() => {
          files.value = '';
          canvas.focus();
        });
      });
    }
    // A new link in the address bar: the page starts again with its world.
    window.addEventListener('hashchange', () => location.reload());
    document.addEventListener('dragover', (e) => {
      e.preventDefault();
      document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      document.body.classList.remove('dragging');
      if (e.dataTransfer && e.dataTransfer.files.length) takeFiles(e.dataTransfer.files);
      canvas.focus();
    });
    offerContinue();
    canvas.focus();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', setUp);
  else setUp();
})();
