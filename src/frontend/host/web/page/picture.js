// The picture: the canvas at 4:3 in its box, as large as the box allows in
// device pixels, which the program draws into (the rectangle that changed);
// the unscaled picture (screenshots, the page's test); full screen.
import { download, timeStamp } from './files.js';
import { takeKeyTime, wakeGame } from './keys.js';

let program = null; // the program's module (its memory)
let canvas = null, ctx = null;
let canvasW = 0, canvasH = 0;
const kWidest = 4 * 720;
let picture = null; // {ptr, w, h}: the unscaled picture, RGB, in the program's memory
// For the bench: when the first picture was shown (ms from the
// navigation), and per key the time from its keydown to the frame that
// first shows the canvas drawn after it (that frame's animation callback).
export const timing = { firstPictureAt: undefined, keyToFrame: [], frames: 0 };

function placeCanvas() {
  if (!canvas) return;
  const box = canvas.parentElement.getBoundingClientRect();
  const dpr = window.devicePixelRatio || 1;
  let w = Math.floor(box.width * dpr), h = Math.floor(box.height * dpr);
  if (w * 3 > h * 4) w = Math.floor((h * 4) / 3);
  else h = Math.floor((w * 3) / 4);
  w = Math.max(4, w);
  h = Math.max(3, h);
  // The box's size on the page; the canvas's own pixels at most four
  // times the picture's 720 (a huge window shows nothing finer, and the
  // program would keep the memory of every pixel).
  const cssW = w / dpr, cssH = h / dpr;
  if (w > kWidest) {
    w = kWidest;
    h = (kWidest * 3) / 4;
  }
  if (w !== canvasW || h !== canvasH) {
    canvasW = w;
    canvasH = h;
    canvas.width = w;
    canvas.height = h;
    wakeGame();
  }
  canvas.style.width = cssW + 'px';
  canvas.style.height = cssH + 'px';
}

// The canvas in the element `el`, drawn by `theProgram`; `onFullScreen(on)`
// when full screen comes or goes.
export function setUpPicture(el, theProgram, onFullScreen) {
  program = theProgram;
  canvas = el;
  ctx = canvas.getContext('2d', { alpha: false });
  placeCanvas();
  // The box changes with the window, and with the controls around it.
  window.addEventListener('resize', placeCanvas);
  if (window.ResizeObserver) new ResizeObserver(placeCanvas).observe(canvas.parentElement);
  document.addEventListener('fullscreenchange', () => {
    onFullScreen(!!document.fullscreenElement);
    placeCanvas();
  });
}

export const canvasSize = () => ({ width: canvasW, height: canvasH });

// The program's canvas pixels (RGBA, w x h) at `ptr`: the rectangle
// (x, y, cw, ch) changed. Only that goes to the canvas (a whole canvas's
// worth for a cell costs the browser more than the drawing).
export function showCanvas(ptr, w, h, x, y, cw, ch) {
  if (!ctx || w !== canvas.width || h !== canvas.height) return;
  const heap = program.HEAPU8;
  const image = new ImageData(cw, ch);
  for (let row = 0; row < ch; ++row) {
    const from = ptr + ((y + row) * w + x) * 4;
    image.data.set(heap.subarray(from, from + cw * 4), row * cw * 4);
  }
  ctx.putImageData(image, x, y);
  ++timing.frames;
  if (timing.firstPictureAt === undefined) timing.firstPictureAt = performance.now();
  const at = takeKeyTime();
  if (at) requestAnimationFrame(() => timing.keyToFrame.push(performance.now() - at));
}

export function showPicture(ptr, w, h) {
  picture = { ptr, w, h };
}

// The unscaled picture as RGBA (what the canvas shows, before scaling).
export function unscaledPicture() {
  if (!picture) return null;
  const { ptr, w, h } = picture;
  const rgb = program.HEAPU8.subarray(ptr, ptr + w * h * 3);
  const out = new ImageData(w, h);
  for (let i = 0, j = 0; i < w * h * 3; i += 3, j += 4) {
    out.data[j] = rgb[i];
    out.data[j + 1] = rgb[i + 1];
    out.data[j + 2] = rgb[i + 2];
    out.data[j + 3] = 255;
  }
  return out;
}

// The unscaled picture downloaded as a PNG file.
export function screenshot() {
  const image = unscaledPicture();
  if (!image) return;
  // At the monitor's 4:3, as the window's screenshots are: twice as wide
  // (1440 x 1080 for 720 x 350), the rows first tripled whole, then the
  // last stretch to 4:3 smoothed.
  const src = document.createElement('canvas');
  src.width = image.width;
  src.height = image.height;
  src.getContext('2d').putImageData(image, 0, 0);
  const whole = document.createElement('canvas');
  whole.width = image.width * 2;
  whole.height = image.height * 3;
  const wg = whole.getContext('2d');
  wg.imageSmoothingEnabled = false;
  wg.drawImage(src, 0, 0, whole.width, whole.height);
  const c = document.createElement('canvas');
  c.width = whole.width;
  c.height = Math.round((whole.width * 3) / 4);
  const g = c.getContext('2d');
  g.imageSmoothingEnabled = true;
  g.drawImage(whole, 0, 0, c.width, c.height);
  const name = timeStamp() + '.png';
  c.toBlob((blob) => download(blob, name), 'image/png');
}

// The picture full screen, with the touch controls beside it.
export function toggleFullScreen() {
  const box = document.getElementById('game');
  if (document.fullscreenElement) document.exitFullscreen();
  else if (box && box.requestFullscreen) box.requestFullscreen().catch(() => {});
}
