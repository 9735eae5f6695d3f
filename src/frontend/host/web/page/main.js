// The web page's script, as ES modules of this folder with one job each,
// put together here around the program (../qor.js, emscripten's module):
//   main.js           the program's start and end, and its calls into the
//                     page (Module.qorPage, below)
//   interface.js      made when the site is built: the folder's paths, the
//                     PC keys and code page 437, from the program's tables
//   files.js          the game's folder, the links, files opened or dropped,
//                     downloads
//   storage.js        the settings the browser keeps
//   saves.js          the saves the browser keeps (IndexedDB, per page)
//   keys.js           the keyboard and paste into the PC's key buffer; the
//                     idle wait
//   pad.js            the gamepad
//   picture.js        the canvas, the unscaled picture, full screen
//   sound.js          the speaker's sound (played by sound-worklet.js) and
//                     the volumes
//   music.js          the MIDI synthesizer and its SoundFont
//   bar.js            the bar under the picture
//   replay.js         the replay bar: pause, speed, the time bar, a clip
//   touch.js          play on a touch screen: direction pad, keys, the
//                     question's answers, the phone's keyboard
//   start.js          the first screen, the keys' table, the end
//   screen-text.js    the screen's text for screen readers
//   bytes.js          gzip and base64
//   editor.js         the board editor on the page (?edit): its program,
//                     the mouse, its work kept as it goes, its downloads
// Nothing is evaluated from text: the page runs under a strict
// Content-Security-Policy (index.html). The program's module is
// `window.Module`, for the page's tests and for a look in the console.
import createQor from '../qor.js';
import {
  offerContinue, offerNewVersion, offerSaveDownload, setUpBar, showEnded, status, statusLink,
  stepVolume,
} from './bar.js';
import * as editor from './editor.js';
import * as files from './files.js';
import {
  inputWaiting, lastKeyCode, listenForKeys, sendKey, sleep, takeKey, typeText, wakeGame,
} from './keys.js';
import { listenForPads, padButtons, padStick } from './pad.js';
import * as picture from './picture.js';
import { framesSynthesized, prefetchMusic, stopMusicFetch, synthesizer } from './music.js';
import * as replay from './replay.js';
import * as sound from './sound.js';
import * as saves from './saves.js';
import * as shared from './interface.js';
import * as storage from './storage.js';
import { hideWelcome, offerAgain, setUpKeysHelp, showWelcome } from './start.js';
import { setUpTouch, showPrompt } from './touch.js';
import { screenRow } from './screen-text.js';

const settings = storage.loadSettings();
const page = {};
const Module = {
  qorPage: page,
  arguments: editor.editing ? editor.editArguments() : files.addressArguments(),
  preRun: [],
  print: (text) => console.log(text),
  printErr: (text) => {
    console.warn(text);
    if (/^qor(-world)?: /.test(text))
      page.lastError = withoutFolders(text.replace(/^qor(-world)?: /, ''));
  },
  onAbort: (what) => status('The game stopped: ' + what),
};
// The page made one file carries the program too.
if (files.carriedFile('qor.wasm')) Module.wasmBinary = files.carriedFile('qor.wasm');
window.Module = Module;

// The program's words with the page's own folders left out: the player
// knows the game's files by their names, not by where the page keeps them.
function withoutFolders(text) {
  let out = text.split(shared.replay).join('the recording').split(shared.recording)
    .join('the recording');
  for (const f of [shared.folder, shared.fontFolder]) out = out.split(f + '/').join('');
  return out.replace(/\/home\/web_user\/[^ :]*\//g, '');
}

// ------------------------------------------------------------ the start
const startFiles = files.fetchStartFiles();
Module.preRun.push(() => {
  Module.addRunDependency('qor-files');
  files.makeFolder(Module.FS, startFiles, editor.editing ? [] : Module.arguments).then(
    (made) => {
      if (editor.editing) {
        editor.prepareFolder(Module.FS);
        Module.removeRunDependency('qor-files');
        return;
      }
      page.notice = made.notice;
      // Without a world given, the first screen shows the ways in.
      if (!made.world) {
        showWelcome({
          open: () => document.getElementById('files').click(),
          demo: () => musicWanted() && prefetchMusic(),
          back,
        }, files.params);
      }
      if (files.params.get('music') === 'on') prefetchMusic();
      files.watchWorldOpened(Module.FS, (name, empty) => {
        page.openedWorld = name; // "Edit this world" edits it
        if (page.endStatus !== undefined) return; // the end says why
        status(empty ? 'There is no world ' + name + ' here: the game starts it as an empty world.'
          : 'Playing ' + name + '. Keys go to the game; F11 full screen, F12 a screenshot.' +
            sound.silentNote());
      });
      Module.removeRunDependency('qor-files');
    },
    (e) => {
      const why = (e && e.message) || String(e);
      status('The page could not start: ' + why);
      page.failed = why;
    });
});
const kPlaying =
  'Playing. Keys go to the game; F7 to F10 the volumes, F11 full screen, F12 a screenshot.';
Module.onRuntimeInitialized = () => {
  page.running = true;
  page.startedAt = performance.now(); // the program starts (for the bench)
  if (editor.editing) {
    if (!/kept: R/.test(document.getElementById('status').textContent))
      status('Editing: click places, drag paints, right click picks up; h shows the keys.');
  } else {
    status(page.notice || kPlaying);
  }
};

// ------------------------------------------------------------ the calls
// What the program calls (web_host.cpp, web_synthesizer.cpp, web_main.cpp).
page.running = false;
page.takeKey = takeKey;
page.inputWaiting = inputWaiting;
page.sleep = sleep;
page.canvasSize = picture.canvasSize;
page.showCanvas = picture.showCanvas;
page.showPicture = picture.showPicture;
page.screenRow = screenRow;
page.audioRunning = sound.audioRunning;
page.audioPush = sound.audioPush;
for (const name of ['loopReady', 'loopBegin', 'loopFill', 'loopPlay', 'loopGain', 'loopStop', 'loopFadeOut'])
  page[name] = sound[name];
page.volumesChanged = sound.haveNewVolumes;
page.volumes = sound.takeVolumes;
page.padButtons = () => {
  const buttons = page.running ? padButtons() : null;
  page.padRead = buttons; // what the game last read (the page's test waits for it)
  return buttons;
};
page.padStick = padStick;
page.replayControls = replay.controls;
// The music is fetched from the question after the tune's name on (the
// title's key), unless the address says there is none; when the player
// says no to the music, the fetch stops.
const musicWanted = () => files.params.get('music') !== 'off';
const isYesNo = (p) => p && p.yes.length === 1 && p.no.length === 1;
// The question of the moment: the touch controls offer its answers; once
// the world's name is answered the first screen goes.
page.prompt = (prompt) => {
  const was = page.lastPrompt;
  page.lastPrompt = prompt; // (the page's tests wait for it)
  if (was && was.files.some((f) => /\.MID$/i.test(f)) && !prompt.files.length && musicWanted())
    prefetchMusic();
  // The first yes-or-no question is the music's: answered with its no (in
  // either case) from the page's keys, the music is not wanted.
  if (isYesNo(was) && !page.musicAnswered) {
    page.musicAnswered = true;
    const no = was.no[0].code;
    if (lastKeyCode() === no || lastKeyCode() === (no ^ 0x20)) stopMusicFetch();
  }
  showPrompt(prompt);
  if (!prompt.files.some((f) => /\.QOR$/i.test(f))) hideWelcome();
};
page.synth = synthesizer(Module);
page.takeMouse = editor.takeMouse;
page.keepWork = editor.keepWork;
page.copyText = editor.copyText;
page.editorLink = editor.sharedLink;
page.editorWork = editor.currentWork;
page.hostDone = () => {
  page.running = false;
  sound.soundDone();
};
page.ended = (code, why) => {
  page.running = false;
  page.endStatus = code;
  why = why || (code ? page.lastError : '');
  if (editor.editing) {
    showEnded('The editor has ended' + (why ? ': ' + why : '') + '.');
    statusLink('Edit again', location.href);
    return;
  }
  hideWelcome();
  showEnded('The game has ended' + (why ? ': ' + why : '') + '.');
  offerAgain();
};

// Saves: the program's saves folder gets the ones the browser keeps for
// this page back at the start; each save written is kept as it is written
// (both awaited by the program).
page.restoreSaves = async (folder) => {
  const FS = Module.FS;
  let made = '';
  for (const part of folder.split('/').filter((p) => p)) {
    made += '/' + part;
    if (!FS.analyzePath(made).exists) FS.mkdir(made);
  }
  for (const save of await saves.pageSaves()) {
    if (!/^[^/]+\.sav$/.test(save.name)) continue;
    const file = folder + '/' + save.name;
    FS.writeFile(file, save.bytes);
    FS.utime(file, save.time, save.time);
  }
};
// The bar says a save failed until one succeeds again.
let saveFailedShown = false;
page.keepSave = async (file) => {
  const why = await saves.keepSave(file.replace(/^.*\//, ''), Module.FS.readFile(file));
  if (!why) {
    continueLink();
    saves.askToPersist(status);
    if (saveFailedShown) status('The game was saved. ' + kPlaying);
    saveFailedShown = false;
  }
  return why;
};
// The game's error report waits for a key: the bar no longer says it plays.
page.errorReport = (number, why) => {
  status('The game stopped with error ' + number + (why ? ' (' + withoutFolders(why) + ')' : '') +
    '; a key ends it.');
};
page.saveFailed = (why) => {
  saveFailedShown = true;
  status('The game was not saved: ' + withoutFolders(why));
};

// The kept save of the page's world, or null.
async function pageWorldSave() {
  const world = files.pageWorld();
  return (await saves.pageSaves()).filter((s) => s.name.startsWith(world + '-'))
    .sort((a, b) => b.time - a.time)[0] || null;
}

// A link that goes on with this page's world (the demo, the linked one, the
// one written in) where it was saved, and the bar's download of that save;
// the program says why when it cannot go on.
async function continueLink() {
  if (!await pageWorldSave()) return;
  offerSaveDownload();
  if (files.params.has('continue')) return;
  const search = new URLSearchParams(files.params);
  search.set('continue', '');
  offerContinue('Continue the saved ' + files.pageWorld(),
    location.pathname + '?' + search.toString().replace(/=(&|$)/g, '$1') + location.hash);
}

async function downloadSave() {
  const save = await pageWorldSave();
  if (save) files.download(new Blob([save.bytes], { type: 'application/octet-stream' }), save.name);
  else status('There is no save of ' + files.pageWorld() + ' yet');
}

// A save file opened or dropped: kept as the save of the page's world when
// it is one (checked as the program checks it), else refused with the
// reason; the save kept before stays then.
async function takeSave(file) {
  const world = files.pageWorld();
  let result;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    result = await saves.checkSave(file.name, bytes, world,
      Module.FS.readFile(shared.folder + '/' + world));
    if (result.name) {
      const why = await saves.keepSave(result.name, bytes);
      if (why) result = { why: file.name + ' was not kept: ' + why };
    }
  } catch (e) {
    result = { why: file.name + ' cannot be opened: ' + e.message };
  }
  if (result.why) {
    status(result.why);
    return;
  }
  status(file.name + ' is the save of ' + world + ' now.');
  await continueLink();
}

// Offline play: the site's service worker (sw.js) keeps its files. None
// for a page opened from a file (the page made one file has no worker).
function keepForOffline() {
  if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol) ||
      Module.wasmBinary)
    return;
  const had = !!navigator.serviceWorker.controller;
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (had) offerNewVersion();
  });
  navigator.serviceWorker.register('sw.js').catch((e) =>
    console.warn('the page cannot be kept for offline play: ' + e.message));
}

// For the page's tests, its bench and the console.
page.sendKey = sendKey;
page.typeText = typeText;
page.picture = picture.unscaledPicture;
page.screenshot = picture.screenshot;
page.toggleFullScreen = picture.toggleFullScreen;
page.recording = () => files.recording(Module.FS);
page.worldLink = files.worldLink;
// Files put in the folder at a file prompt join its answers (the listing
// was shown before they came).
page.takeFiles = async (list) => {
  const names = await files.takeFiles(Module.FS, list, takeSave);
  const p = page.lastPrompt;
  const kind = (f) => f.replace(/^.*\./, '').replace('MIDI', 'MID');
  if (p && p.files.length && names.length) {
    const more = names.filter((n) => kind(n) === kind(p.files[0]) && !p.files.includes(n));
    if (more.length) page.prompt({ ...p, files: [...p.files, ...more] });
  }
  return names;
};
for (const [name, get] of [['heardPeak', sound.heardPeak], ['audioLatency', sound.audioLatency],
  ['loopPlaying', sound.loopPlaying], ['synthesized', framesSynthesized],
  ['firstPictureAt', () => picture.timing.firstPictureAt],
  ['frames', () => picture.timing.frames]])
  Object.defineProperty(page, name, { get, enumerable: true });
page.keyToFrame = picture.timing.keyToFrame;
page.replay = replay.state;

// ------------------------------------------------------------ the page
// The first key or click: the browser allows sound (and full screen, which
// comes back when the player left the last game in it).
function first() {
  if (settings.fullscreen && !document.fullscreenElement) picture.toggleFullScreen();
  sound.startSound(Module);
}

const back = () => document.getElementById('screen').focus();

function setUp() {
  keepForOffline();
  const canvas = document.getElementById('screen');
  // The bar's own buttons first: the picture takes the room left.
  if (editor.editing) editor.setUpEditorBar({ canvas, sendKey });
  else editor.offerEditing(() => Module.FS, () => page.openedWorld || files.pageWorld());
  picture.setUpPicture(canvas, Module, (on) => {
    settings.fullscreen = on;
    storage.keepSettings(settings);
  });
  canvas.addEventListener('pointerdown', () => {
    first();
    canvas.focus();
  });
  setUpTouch(first);
  setUpKeysHelp(back);
  listenForKeys({
    first, fullScreen: picture.toggleFullScreen, screenshot: picture.screenshot,
    running: () => page.running, volumeKey: stepVolume,
  });
  const volume = (key, dflt) => (typeof settings[key] === 'number' ? settings[key] : dflt);
  sound.setVolumes(volume('musicVolume', -1), volume('effectsVolume', -1));
  const padsWanted = settings.gamepad || files.params.has('gamepad');
  if (padsWanted) listenForPads();
  setUpBar({ ...settings, gamepad: padsWanted }, {
    back,
    fullScreen: picture.toggleFullScreen,
    screenshot: picture.screenshot,
    recording: () => files.downloadRecording(Module.FS),
    save: downloadSave,
    files: page.takeFiles,
    volume: (key, value) => {
      settings[key] = value;
      storage.keepSettings(settings);
      sound.setVolumes(volume('musicVolume', -1), volume('effectsVolume', -1));
      wakeGame();
    },
    gamepad: (on) => {
      settings.gamepad = on;
      storage.keepSettings(settings);
      if (on) listenForPads();
    },
  });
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
    if (e.dataTransfer && e.dataTransfer.files.length) page.takeFiles(e.dataTransfer.files);
    canvas.focus();
  });
  if (files.hash.get('replay'))
    replay.setUpReplayBar({
      speed: Number(files.hash.get('speed')) || 1,
      // Back in the run: the page starts the replay again from there.
      restart: (seconds, speed) => {
        const again = new URLSearchParams(files.hash);
        again.set('from', seconds.toFixed(2));
        again.set('speed', String(speed));
        location.hash = '#' + again.toString();
      },
      canvas,
      sound: () => {
        first();
        return sound.soundStream();
      },
      download: (blob) => files.download(blob, files.timeStamp() + '.webm'),
      status,
      back,
    });
  continueLink();
  canvas.focus();
}

// A module runs once the document is parsed.
setUp();
if (editor.editing) import('../qor-edit.js').then((m) => m.default(Module));
else createQor(Module);
