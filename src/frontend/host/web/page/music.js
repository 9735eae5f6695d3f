// MIDI music: FluidSynth's synthesizer compiled for the web (js-synthesizer's
// libfluidsynth, which the site's build wraps as an ES module with a Module
// of its own, apart from the game's) and the site's SoundFont, which the
// build cuts into presets (soundfont/BBB-PPP.sf2, bank and program, without
// their sample data) and samples (soundfont/samples/N.bin), with the list
// soundfont/presets.json (tools/web/split_soundfont.py). The synthesizer
// and the list are fetched while the player answers the start-up questions
// (prefetchMusic); the presets the tune plays and the samples its notes
// sound when the driver opens the synthesizer for it. The bar shows what is
// still to come. The program's MIDI driver calls these by name
// (web_synthesizer.cpp); the samples cross by copy.
import { joined } from './bytes.js';
import { showLoading, status } from './bar.js';

// Beside the page, as the SoundFont (also for the page made one file).
const kSynthModule = 'fluidsynth/libfluidsynth.js';
const kPresetList = 'soundfont/presets.json';

let program = null; // the game's module (its memory)
let synth = null; // {m: the synthesizer's module, id: its fluid_synth_t, buffers}
let synthesized = 0; // frames the synthesizer has rendered

// (For the page's test: none once a tune is rendered, and its loop plays.)
export const framesSynthesized = () => synthesized;

// The files `names` fetched at once, their bytes in order; the bar shows
// `what` with the bytes still to come.
async function fetchWithProgress(names, what, signal) {
  let got = 0;
  let total = 0;
  const one = async (name) => {
    const r = await fetch(name, { signal });
    if (!r.ok) throw new Error(name + ': ' + r.status + ' ' + r.statusText);
    // (A compressed answer's length is not what the reader counts.)
    total += r.headers.get('Content-Encoding') ? 0 : Number(r.headers.get('Content-Length')) || 0;
    const reader = r.body.getReader();
    const parts = [];
    let mine = 0;
    for (;;) {
      showLoading(what, got, total);
      const c = await reader.read();
      if (c.done) break;
      parts.push(c.value);
      mine += c.value.length;
      got += c.value.length;
    }
    return joined(parts, mine);
  };
  try {
    return await Promise.all(names.map(one));
  } finally {
    showLoading(what, 0, 0);
  }
}

// What is being fetched: {synthStart: the module's start function, font:
// the site's presets.json} as promises, and `stop` to abort the fetches;
// null before the first ask and after a failure (the next ask tries
// again).
let loading = null;

// Starts fetching the synthesizer and the list of presets (once).
export function prefetchMusic() {
  if (loading) return loading;
  const synthStart = import(new URL(kSynthModule, document.baseURI).href).then((m) => m.default);
  const stop = new AbortController();
  const font = fetch(kPresetList, { signal: stop.signal }).then((r) => {
    if (!r.ok) throw new Error(kPresetList + ': ' + r.status + ' ' + r.statusText);
    return r.json();
  });
  const mine = { synthStart, font, stop };
  loading = mine;
  Promise.all([synthStart, font]).catch(() => {
    if (loading === mine) loading = null;
  });
  return mine;
}

// The player does not want the music: nothing of it is fetched on (a later
// ask fetches it anew).
export function stopMusicFetch() {
  if (!loading || synth) return;
  loading.stop.abort();
  loading = null;
}

async function loadSynthesizer(start) {
  // Its messages go to the console, but for the file functions it has no
  // system for (it needs none) and the channels with a program that is not
  // loaded (only what the tune plays is).
  const m = {
    print: (t) => console.log(t),
    printErr: (t) => {
      if (!/ is a stub|No preset found on channel/.test(t)) console.warn(t);
    },
  };
  await new Promise((resolve, reject) => {
    m.onRuntimeInitialized = resolve;
    m.onAbort = (what) => reject(new Error('it stopped: ' + what));
    start(m);
  });
  return m;
}

// The notes `wanted` (bank << 24 | program << 16 | key << 8 | velocity each)
// by the site's preset that sounds them (of presets.json, `index`): a Map
// of the preset's name to its notes, [key, velocity] each. A preset the
// SoundFont lacks is the one the synthesizer picks instead: for a drum kit
// the standard kit (128:0), for a melodic bank the same program of bank 0.
function presetNotes(wanted, index) {
  const name = (bank, program) =>
    String(bank).padStart(3, '0') + '-' + String(program).padStart(3, '0');
  const out = new Map();
  for (const w of wanted) {
    const bank = w >>> 24;
    const program = (w >> 16) & 0xFF;
    let n = name(bank, program);
    if (!index[n]) n = bank === 128 ? name(128, 0) : name(0, program);
    if (!index[n]) continue;
    if (!out.has(n)) out.set(n, []);
    out.get(n).push([(w >> 8) & 0xFF, w & 0xFF]);
  }
  return out;
}

// The samples of a preset (its entry in presets.json) that `notes` sound.
function samplesSounded(entry, notes) {
  return entry.samples.filter(([, , ...ranges]) => ranges.some(([kl, kh, vl, vh]) =>
    notes.some(([k, v]) => kl <= k && k <= kh && vl <= v && v <= vh))).map(([n]) => n);
}

// The text `t` in the synthesizer's memory (malloc'd).
function text(m, t) {
  const n = t.length * 4 + 1;
  const p = m._malloc(n);
  m.stringToUTF8(t, p, n);
  return p;
}

// What the notes `wanted` need that the synthesizer has not loaded yet,
// fetched and loaded: each preset as a SoundFont of its own made of the
// site's file of it and the data of the samples its notes sound (zeros
// for the others); a preset loaded before with fewer samples is loaded
// again with more.
async function loadPresets(wanted) {
  const index = await loading.font;
  const plan = [];
  for (const [name, notes] of presetNotes(wanted, index)) {
    const had = synth.loaded.get(name);
    const samples = new Set([...(had ? had.samples : []), ...samplesSounded(index[name], notes)]);
    if (!had || samples.size > had.samples.size) plan.push({ name, had, samples });
  }
  if (!plan.length) return;
  status('Loading the music…');
  // Each file once: presets share samples.
  const files = [...new Set(plan.flatMap((p) => ['soundfont/' + p.name + '.sf2',
    ...[...p.samples].map((n) => 'soundfont/samples/' + n + '.bin')]))];
  const got = await fetchWithProgress(files, 'the music', loading.stop.signal);
  const bytes = new Map(files.map((f, i) => [f, got[i]]));
  const m = synth.m;
  for (const [i, p] of plan.entries()) {
    const entry = index[p.name];
    const frame = bytes.get('soundfont/' + p.name + '.sf2');
    const font = new Uint8Array(frame.length + entry.size);
    font.set(frame.subarray(0, entry.at));
    font.set(frame.subarray(entry.at), entry.at + entry.size);
    for (const [n, offset] of entry.samples)
      if (p.samples.has(n)) font.set(bytes.get('soundfont/samples/' + n + '.bin'), entry.at + offset);
    if (p.had) m._fluid_synth_sfunload(synth.id, p.had.id, 1);
    synth.loaded.delete(p.name);
    const file = '/' + p.name + '.sf2';
    m.FS.writeFile(file, font);
    const where = text(m, file);
    // The channels take their presets again once the last is in.
    const id = m._fluid_synth_sfload(synth.id, where, i === plan.length - 1 ? 1 : 0);
    m._free(where);
    m.FS.unlink(file); // (its samples are in the synthesizer's memory now)
    if (id === -1) throw new Error('the SoundFont ' + p.name + '.sf2 could not be loaded');
    synth.loaded.set(p.name, { id, samples: p.samples });
  }
}

// Opens the synthesizer at `sampleRate` for a tune that plays the notes
// `wanted` (as presetNotes takes them): '' when it plays, else why not.
// Opened again (the driver lets it go once a tune is rendered): the one
// already loaded, as at power-on, with what the new tune plays.
async function open(sampleRate, wanted) {
  try {
    if (synth) {
      synth.m._fluid_synth_system_reset(synth.id);
      await loadPresets(wanted);
      return '';
    }
    status('Loading the music…');
    // What the prefetch has (or is getting); once more when that failed.
    const fetchBoth = async () => {
      const l = prefetchMusic();
      return [await l.synthStart, await l.font];
    };
    let fetched;
    try {
      fetched = await fetchBoth();
    } catch {
      loading = null;
      fetched = await fetchBoth();
    }
    const m = await loadSynthesizer(fetched[0]);
    const settings = m._new_fluid_settings();
    if (!settings) throw new Error('its settings could not be made');
    m._fluid_settings_setnum(settings, text(m, 'synth.sample-rate'), sampleRate);
    m._fluid_settings_setint(settings, text(m, 'synth.cpu-cores'), 1);
    m._fluid_settings_setnum(settings, text(m, 'synth.gain'), 0.5);
    const id = m._new_fluid_synth(settings);
    if (!id) throw new Error('it could not be set up');
    synth = { m, id, loaded: new Map(), size: 0, left: 0, right: 0, sysex: 0, sysexSize: 0 };
    await loadPresets(wanted);
    status('Playing, with MIDI music.');
    return '';
  } catch (e) {
    const why = 'the synthesizer could not be loaded: ' + (location.protocol === 'file:'
      ? 'a page opened from a file fetches nothing (MIDI music needs the site served)'
      : e.message);
    status('MIDI music could not start: ' + why);
    return why;
  }
}

// `bytes`: a system exclusive message, without its F0.
function sysex(bytes) {
  const m = synth.m;
  if (bytes.length > synth.sysexSize) {
    if (synth.sysex) m._free(synth.sysex);
    synth.sysex = m._malloc(bytes.length);
    synth.sysexSize = bytes.length;
  }
  m.HEAPU8.set(bytes, synth.sysex);
  m._fluid_synth_sysex(synth.id, synth.sysex, bytes.length, 0, 0, 0, 0);
}

// `frames` samples of each channel rendered into the game's floats at
// `left` and `right`.
function write(frames, left, right) {
  const m = synth.m;
  if (frames > synth.size) {
    if (synth.left) m._free(synth.left);
    if (synth.right) m._free(synth.right);
    synth.left = m._malloc(frames * 4);
    synth.right = m._malloc(frames * 4);
    synth.size = frames;
  }
  synthesized += frames;
  m._fluid_synth_write_float(synth.id, frames, synth.left, 0, 1, synth.right, 0, 1);
  const heap = program.HEAPF32;
  heap.set(m.HEAPF32.subarray(synth.left >> 2, (synth.left >> 2) + frames), left >> 2);
  heap.set(m.HEAPF32.subarray(synth.right >> 2, (synth.right >> 2) + frames), right >> 2);
}

// The synthesizer as the program calls it, for the game's module `theProgram`.
export function synthesizer(theProgram) {
  program = theProgram;
  const f = (name) => (...args) => synth.m['_fluid_synth_' + name](synth.id, ...args);
  return {
    open,
    soundFont: () => kPresetList,
    noteOn: f('noteon'),
    noteOff: f('noteoff'),
    keyPressure: f('key_pressure'),
    controlChange: f('cc'),
    programChange: f('program_change'),
    channelPressure: f('channel_pressure'),
    pitchBend: f('pitch_bend'),
    reset: f('system_reset'),
    sysex: (ptr, length) => sysex(program.HEAPU8.subarray(ptr, ptr + length)),
    write,
  };
}
