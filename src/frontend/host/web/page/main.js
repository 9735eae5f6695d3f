// The web page's script, as ES modules of this folder with one job each,
// put together here around the program (../qor.js, emscripten's module):
//   main.js           the program's start and end, and its calls into the
//                     page (Module.qorPage, below)
//   interface.js      made when the site is built: the folder's paths, the
//                     PC keys and code page 437, from the program's tables
//   files.js          the game's folder, the links, files opened or dropped,
//                     downloads
//   storage.js        what the browser keeps: the settings and the saves
//   keys.js           the keyboard and paste into the PC's key buffer; the
//                     idle wait
//   pad.js            the gamepad
//   picture.js        the canvas, the unscaled picture, full screen
//   sound.js          the speaker's sound (played by sound-worklet.js) and
//                     the volumes
//   music.js          the MIDI synthesizer and its SoundFont
//   bar.js            the bar under the picture
//   replay.js         the replay bar: pause, speed, the time bar, a clip
//   bytes.js          gzip and base64
// Nothing is evaluated from text: the page runs under a strict
// Content-Security-Policy (index.html). The program's module is
// `window.Module`, for the page's tests and for a look in the console.
import createQor from '../qor.js';
import { offerContinue, setUpBar, showEnded, status } from './bar.js';
import * as files from './files.js';
import { inputWaiting, listenForKeys, sendKey, sleep, takeKey, typeText, wakeGame } from './keys.js';
import { listenForPads, padButtons, padStick } from './pad.js';
import * as picture from './picture.js';
import * as replay from './replay.js';
import { synthesizer } from './music.js';
import * as sound from './sound.js';
import * as storage from './storage.js';

const settings = storage.loadSettings();
const page = {};
const Module = {
  qorPage: page,
  arguments: files.addressArguments(),
  preRun: [],
  print: (text) => console.log(text),
  printErr: (text) => {
    console.warn(text);
    if (/^qor: /.test(text)) page.lastError = text.slice(5);
  },
  onAbort: (what) => status('The game stopped: ' + what),
};
window.Module = Module;

// ------------------------------------------------------------ the start
const startFiles = files.fetchStartFiles();
Module.preRun.push(() => {
  Module.addRunDependency('qor-files');
  files.makeFolder(Module.FS, startFiles, Module.arguments).then(
    () => Module.removeRunDependency('qor-files'),
    (e) => {
      status('The page could not start: ' + e.message);
      page.failed = e.message;
    });
});
Module.onRuntimeInitialized = () => {
  page.running = true;
  page.startedAt = performance.now(); // the program starts (for the bench)
  status('Playing. Keys go to the game; F11 full screen, F12 a screenshot.');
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
page.audioRunning = sound.audioRunning;
page.audioPush = sound.audioPush;
page.volumesChanged = sound.haveNewVolumes;
page.volumes = sound.takeVolumes;
page.padButtons = () => {
  const buttons = page.running ? padButtons() : null;
  page.padRead = buttons; // what the game last read (the page's test waits for it)
  return buttons;
};
page.padStick = padStick;
page.replayControls = replay.controls;
page.synth = synthesizer(Module);
page.hostDone = () => {
  page.running = false;
};
page.ended = (code, why) => {
  page.running = false;
  page.endStatus = code;
  why = why || (code ? page.lastError : '');
  showEnded('The game has ended' + (why ? ': ' + why : '') + '. Reload the page to play again.');
};

// Saves: the program's saves folder gets the kept ones back at the start;
// each save written is kept as it is written.
page.restoreSaves = (folder) => {
  const FS = Module.FS;
  let made = '';
  for (const part of folder.split('/').filter((p) => p)) {
    made += '/' + part;
    if (!FS.analyzePath(made).exists) FS.mkdir(made);
  }
  for (const name of storage.saveNames()) {
    if (!/^[^/]+\.sav$/.test(name)) continue;
    try {
      const kept = storage.readSave(name);
      const file = folder + '/' + name;
      FS.writeFile(file, kept.bytes);
      FS.utime(file, kept.time, kept.time);
    } catch (e) {
      console.warn('the kept save ' + name + ' cannot be read: ' + e.message);
    }
  }
};
page.keepSave = (file) => {
  const why = storage.keepSave(file.replace(/^.*\//, ''), Module.FS.readFile(file));
  if (!why) continueLink();
  return why;
};
page.saveFailed = (why) => status('The game was not saved: ' + why);

// A link that goes on with this page's world (the demo, or the linked
// one) where it was saved; the program says why when it cannot.
function continueLink() {
  if (files.params.has('continue')) return;
  const world = files.pageWorld();
  if (!storage.saveNames().some((n) => n.startsWith(world + '-'))) return;
  const search = new URLSearchParams(files.params);
  search.set('continue', '');
  offerContinue('Continue the saved ' + world,
    location.pathname + '?' + search.toString().replace(/=(&|$)/g, '$1') + location.hash);
}

// For the page's tests, its bench and the console.
page.sendKey = sendKey;
page.typeText = typeText;
page.picture = picture.unscaledPicture;
page.screenshot = picture.screenshot;
page.toggleFullScreen = picture.toggleFullScreen;
page.recording = () => files.recording(Module.FS);
page.worldLink = files.worldLink;
page.takeFiles = (list) => files.takeFiles(Module.FS, list);
for (const [name, get] of [['heardPeak', sound.heardPeak],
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

function setUp() {
  const canvas = document.getElementById('screen');
  const back = () => canvas.focus();
  picture.setUpPicture(canvas, Module, (on) => {
    settings.fullscreen = on;
    storage.keepSettings(settings);
  });
  canvas.addEventListener('pointerdown', () => {
    first();
    canvas.focus();
  });
  listenForKeys({
    first, fullScreen: picture.toggleFullScreen, screenshot: picture.screenshot,
    running: () => page.running,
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
createQor(Module);
