// The console's sound: rendered by the program a little ahead of the clock
// and posted to the AudioWorklet of sound-worklet.js, which plays it. The
// browser allows sound from the first key or click on; the device rests
// while the game is silent. And the volumes of the bar's sliders, which
// the program asks for.
import { status } from './bar.js';

let program = null; // the program's module (its memory)
let audio = null; // {context, node}
let running = false;
let lastPush = 0, restTimer = 0;
let heard = 0; // the loudest sample played so far

export const heardPeak = () => heard;

const kSilent = 'No sound: the browser plays it only for a page served from this machine or ' +
  'over https. The game plays silently.';
// What the bar adds while the game plays silently for want of AudioWorklet.
export const silentNote = () => (audio && audio.none ? ' ' + kSilent : '');

// The worklet's address: its file beside this module, or the copy that the
// page made one file carries (a data address: a page opened from a file has
// no origin to load a worklet's file from).
function workletAddress() {
  const carried = document.getElementById('qor-file:page/sound-worklet.js');
  if (carried) return 'data:text/javascript;base64,' + carried.textContent.trim();
  return new URL('sound-worklet.js', import.meta.url);
}

// A context with its worklet node (ready once `node` is set): `hint` is
// its latency, 'interactive' for the effects (heard within a few
// milliseconds of their key) or 'playback' while music alone sounds (the
// browser's audio thread then wakes for far larger blocks). Null where
// the browser has no AudioWorklet.
function openAudio(hint, onReady) {
  const AC = window.AudioContext || window.webkitAudioContext;
  let context = null;
  try {
    context = AC && window.AudioWorkletNode ? new AC({ sampleRate: 48000, latencyHint: hint }) : null;
  } catch {
    context = null;
  }
  if (!context || !context.audioWorklet) {
    if (context) context.close();
    return null;
  }
  // The sound as a stream too, for a clip of the page (replay.js).
  const stream = context.createMediaStreamDestination ? context.createMediaStreamDestination() : null;
  const opened = { context, stream, hint };
  context.audioWorklet.addModule(workletAddress()).then(() => {
    const node = new AudioWorkletNode(context, 'qor-sound', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
    });
    node.port.onmessage = (e) => {
      heard = Math.max(heard, e.data.peak);
    };
    node.connect(context.destination);
    if (stream) node.connect(stream);
    opened.node = node;
    onReady(opened);
  }).catch((e) => console.warn('no sound: ' + e));
  return opened;
}

// Starts the sound (once): the first key or click.
export function startSound(theProgram) {
  if (audio) return;
  program = theProgram;
  audio = openAudio('interactive', () => {
    running = true;
    return audio.context.suspend(); // until there is something to hear
  });
  if (!audio) {
    // A page not served from this machine or over https has no AudioWorklet:
    // the game plays silently, and the key that asked goes to it as any.
    audio = { none: true };
    status(kSilent);
  }
}

// The latency the sound wants: once the other context is ready it takes
// over (what the old one still held is not heard: one short gap, when
// music starts or stops sounding alone).
let next = null;
function wantLatency(hint) {
  if (hint === audio.hint || (next && next.hint === hint)) return;
  if (next) next.context.close();
  next = openAudio(hint, (opened) => {
    if (opened !== next) return;
    next = null;
    const old = audio;
    audio = opened;
    if (old.context.state === 'suspended') audio.context.suspend();
    old.context.close();
  });
}
export const audioLatency = () => (audio && audio.hint) || '';

// The sound as a MediaStream (null before the sound starts, or without).
export const soundStream = () => (audio && audio.stream ? audio.stream.stream : null);

export const audioRunning = () => running && !!audio.context && audio.context.state !== 'closed';

// `n` samples at `ptr` (floats in the program's memory) to play, music
// alone or not. The context is suspended a second after the last sound and
// resumed with the next.
export function audioPush(ptr, n, musicAlone) {
  const frames = program.HEAPF32.slice(ptr >> 2, (ptr >> 2) + n);
  wantLatency(musicAlone ? 'playback' : 'interactive');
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
}

// The sliders' volumes, 0..100, -1 where the player has not set one.
let volumesChanged = true;
let volumes = { music: -1, effects: -1 };
export function setVolumes(music, effects) {
  volumes = { music, effects };
  volumesChanged = true;
}
export function takeVolumes() {
  volumesChanged = false;
  return volumes;
}
export const haveNewVolumes = () => volumesChanged;
