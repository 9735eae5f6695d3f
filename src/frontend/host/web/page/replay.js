// The replay bar, shown while a #replay= link plays: pause, the speed (1x,
// 4x, 16x) and the time bar, which the program asks at every wait of the
// replay (a moment ahead on the bar: the replay hurries on to it; one
// behind: the page starts the replay again from there, the recording being
// all the state there is); and "Save a clip": the canvas and the sound from
// that click to the next as a WebM file (the browser's MediaRecorder).
// A key or a tap on the picture still takes the game over.
const $ = (id) => document.getElementById(id);

// What the player asked for, and where the replay stands (for the page's
// test too).
const wish = { paused: false, speed: 1, hurryTo: -1 };
export const state = { at: 0, length: 0, paused: false, speed: 1, asked: 0, clipping: false };
let lastShown = 0;
let sliding = false;

const clock = (s) => Math.floor(s / 60) + ':' + String(Math.floor(s % 60)).padStart(2, '0');

function show() {
  const bar = $('replay-time');
  if (!bar) return;
  const at = Math.min(state.at, state.length);
  bar.max = String(state.length);
  if (!sliding) bar.value = String(at);
  $('replay-clock').textContent = clock(sliding ? Number(bar.value) : at) + ' / ' +
    clock(state.length);
}

// The program's question: where the replay stands of how long (seconds of
// the recorded run); what the player wants of it.
export function controls(at, length) {
  state.at = at;
  state.length = length;
  ++state.asked;
  const now = performance.now();
  if (now - lastShown > 100) {
    lastShown = now;
    show();
  }
  const w = { paused: wish.paused, speed: wish.speed, hurryTo: wish.hurryTo };
  wish.hurryTo = -1;
  return w;
}

function setSpeed(speed) {
  wish.speed = state.speed = speed;
  for (const b of document.querySelectorAll('#replay-bar .replay-speed'))
    b.setAttribute('aria-pressed', String(Number(b.dataset.speed) === speed));
}

function setPaused(paused) {
  wish.paused = state.paused = paused;
  const b = $('replay-pause');
  b.textContent = paused ? 'Play' : 'Pause';
  b.setAttribute('aria-pressed', String(paused));
}

// The clip: started, or stopped and handed to `on.download`.
let recorder = null;
function clip(on) {
  const button = $('replay-clip');
  if (recorder) {
    recorder.stop();
    return;
  }
  const type = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm']
    .find((t) => window.MediaRecorder && MediaRecorder.isTypeSupported(t));
  if (!type || !on.canvas.captureStream) {
    on.status('This browser cannot record a clip of the page');
    return;
  }
  const stream = on.canvas.captureStream(30);
  const sound = on.sound();
  if (sound) for (const track of sound.getAudioTracks()) stream.addTrack(track);
  const chunks = [];
  recorder = new MediaRecorder(stream, { mimeType: type });
  recorder.ondataavailable = (e) => {
    if (e.data.size) chunks.push(e.data);
  };
  recorder.onstop = () => {
    recorder = null;
    state.clipping = false;
    button.textContent = 'Save a clip';
    for (const track of stream.getVideoTracks()) track.stop();
    on.download(new Blob(chunks, { type: 'video/webm' }));
  };
  recorder.start(1000);
  state.clipping = true;
  button.textContent = 'Stop and save the clip';
}

// Shows the bar. `on`: speed (the link's, to start with), restart(seconds,
// speed) (the replay again from that moment), canvas, sound() (a
// MediaStream of the sound, or null), download(blob), status(text), back()
// (the keys go to the game again).
export function setUpReplayBar(on) {
  const bar = $('replay-bar');
  if (!bar) return;
  bar.hidden = false;
  setSpeed([1, 4, 16].includes(on.speed) ? on.speed : 1);
  const click = (el, f) => el.addEventListener('click', (e) => {
    e.preventDefault();
    f();
    on.back();
  });
  click($('replay-pause'), () => setPaused(!wish.paused));
  for (const b of bar.querySelectorAll('.replay-speed')) click(b, () => setSpeed(Number(b.dataset.speed)));
  click($('replay-clip'), () => clip(on));
  const time = $('replay-time');
  time.addEventListener('input', () => {
    sliding = true;
    show();
  });
  time.addEventListener('change', () => {
    sliding = false;
    const t = Number(time.value);
    if (t >= state.at) wish.hurryTo = t;
    else on.restart(t, wish.speed);
    on.back();
  });
}
