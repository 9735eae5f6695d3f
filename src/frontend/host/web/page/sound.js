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
    addNode(opened, 0);
    onReady(opened);
  }).catch((e) => console.warn('no sound: ' + e));
  return opened;
}

// The context's worklet node (a new one in place of the last, which ends
// by itself), playing nothing before the context's frame `startAt`.
function addNode(opened, startAt) {
  const node = new AudioWorkletNode(opened.context, 'qor-sound', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1], processorOptions: { startAt },
  });
  node.port.onmessage = (e) => {
    if (e.data.peak !== undefined) heard = Math.max(heard, e.data.peak);
    if (e.data.end !== undefined) loopTakesOver(opened, e.data.end);
  };
  node.connect(opened.context.destination);
  if (opened.stream) node.connect(opened.stream);
  opened.node = node;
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
    // A loop that ended on the old one is heard to its end (its fade).
    const ended = endedLoops.get(old);
    const left = ended ? ended / kRate - old.context.currentTime : 0;
    if (left > 0) setTimeout(() => old.context.close(), left * 1000 + 20);
    else old.context.close();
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
  restLater();
}

function restLater() {
  lastPush = performance.now();
  if (restTimer) return;
  const rest = () => {
    if (loop || performance.now() - lastPush < 1000) {
      restTimer = loop ? 0 : setTimeout(rest, 1000 - (performance.now() - lastPush) + 5);
      return;
    }
    restTimer = 0;
    audio.context.suspend();
  };
  restTimer = setTimeout(rest, 1005);
}

// ---- the music's loop: a tune the program rendered once, played from an
// AudioBuffer as it loops (the browser's audio thread mixes it at the
// playback latency and nothing of the page's runs for it), from where the
// worklet's blocks run out to where the program takes over again (an
// effect, a stop, a new volume). Its frames are the program's at the
// same rate: the worklet says at which frame of the context what it holds
// runs out, the loop starts there, and its end is given back to the
// program as the frame it goes on from.
const kRate = 48000;
let loopBuffer = null; // the last loop the program gave
let loop = null; // the loop playing, or asked for: {opened, source, gain, frame, offset, end}

export function loopBegin(length) {
  loopBuffer = new AudioBuffer({ length, numberOfChannels: 1, sampleRate: kRate });
}

export function loopFill(ptr, at, n) {
  loopBuffer.copyToChannel(program.HEAPF32.subarray(ptr >> 2, (ptr >> 2) + n), 0, at);
}

// Plays the loop (its loudest sample `peak`) from its frame `offset` (the
// program's frame `frame`) once what the worklet holds runs out.
export function loopPlay(offset, gain, frame, peak) {
  const opened = audio;
  const { context } = opened;
  const level = context.createGain();
  level.gain.value = gain;
  level.connect(context.destination);
  if (opened.stream) level.connect(opened.stream);
  const source = context.createBufferSource();
  source.buffer = loopBuffer;
  source.loop = true;
  source.connect(level);
  loop = { opened, source, level, gain, peak, frame, offset, end: null };
  opened.node.port.postMessage({ handOff: true });
}

// The worklet's answer: what it holds runs out at the context's frame `end`.
function loopTakesOver(opened, end) {
  if (!loop || loop.opened !== opened || loop.end !== null) return;
  loop.end = end;
  // Too late for that frame: the loop starts a little later, as far into
  // the tune.
  const at = Math.max(end, Math.ceil(opened.context.currentTime * kRate + 128));
  const length = loop.source.buffer.length;
  loop.source.start(at / kRate, ((loop.offset + at - end) % length) / kRate);
  heard = Math.max(heard, loop.peak * loop.gain);
}

export function loopGain(gain) {
  if (!loop) return;
  loop.gain = gain;
  loop.level.gain.value = gain;
}

// The loop ends no earlier than the program's frame `frame`, soon: the
// frame it ends at, which a new worklet node plays from.
let lastLoop = null; // the loop that ended, for its fade
const endedLoops = new WeakMap(); // a context: the frame its last loop ends at
export function loopStop(frame) {
  const l = loop;
  loop = null;
  lastLoop = null;
  if (!l) return frame;
  const { context } = l.opened;
  // Soon, but after what the browser's audio thread may already have mixed.
  let at = Math.ceil((context.currentTime + 2 * (context.baseLatency || 0.01) + 0.005) * kRate);
  let from = frame;
  if (l.end === null) {
    // The worklet has not answered yet: its blocks end where the new ones
    // begin.
    l.opened.node.port.postMessage({ cutAt: at });
  } else {
    from = l.frame + (at - l.end);
    if (from < frame) {
      at += frame - from;
      from = frame;
    }
    l.stopAt = at;
    l.source.stop(at / kRate);
    endedLoops.set(l.opened, at);
  }
  lastLoop = l;
  if (audio === l.opened) addNode(l.opened, at);
  restLater();
  return from;
}

// The loop that just ended fades out over 5 ms from its end (as the
// program fades a stopped tune) instead of stopping there.
export function loopFadeOut() {
  const l = lastLoop;
  lastLoop = null;
  if (!l || l.stopAt === undefined) return;
  const steps = 240;
  const curve = new Float32Array(steps + 1);
  for (let i = 0; i < steps; ++i) curve[i] = l.gain * 0.5 * (1 + Math.cos(Math.PI * (i + 1) / (steps + 1)));
  l.level.gain.setValueCurveAtTime(curve, l.stopAt / kRate, steps / kRate);
  l.source.stop((l.stopAt + steps) / kRate);
  endedLoops.set(l.opened, l.stopAt + steps);
}

// The game has ended: its loop with it.
export function soundDone() {
  if (!loop) return;
  loopStop(0);
  loopFadeOut();
}

// The loop can start: no other context is being opened to take over.
export const loopReady = () => !next;

export const loopPlaying = () => !!(loop && loop.end !== null);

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
