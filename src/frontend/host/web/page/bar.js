// The bar under the picture: the status line, the volume sliders, the
// gamepad box, opening files, the continue link, full screen, screenshot and
// the recording's download. The controls call what main.js gives them.
const $ = (id) => document.getElementById(id);

// The status line says `text` (and nothing else).
export function status(text) {
  const el = $('status');
  if (el) el.textContent = text;
}

// The bar of what is loading: `what`, `got` of `total` bytes (0 of 0: done).
export function showLoading(what, got, total) {
  const box = $('loading');
  if (!box) return;
  box.hidden = !total && !got;
  if (box.hidden) return;
  const bar = box.querySelector('progress');
  bar.max = total || 1;
  bar.value = total ? got : 0;
  const mb = (n) => (n / 1048576).toFixed(1) + ' MB';
  box.querySelector('span').textContent = 'Loading ' + what + ': ' +
    (total ? mb(total - got) + ' to come' : mb(got));
}

// A link after the status line's text.
export function statusLink(text, href) {
  const bar = $('status');
  if (!bar) return;
  const a = document.createElement('a');
  a.textContent = text;
  a.href = href;
  bar.appendChild(document.createTextNode(' '));
  bar.appendChild(a);
}

// The link that goes on with a saved game (hidden until there is one).
export function offerContinue(text, href) {
  const el = $('continue');
  if (!el) return;
  el.href = href;
  el.textContent = text;
  el.hidden = false;
}

// The link that downloads the save of the page's world (hidden until there
// is one).
export function offerSaveDownload() {
  const el = $('save-download');
  if (el) el.hidden = false;
}

// F7 and F8 lower and raise the speaker's slider by 10, F9 and F10 the
// music's, as the keys do natively; the slider tells the page.
export function stepVolume(keyName) {
  const el = $(keyName === 'F7' || keyName === 'F8' ? 'effects-volume' : 'music-volume');
  if (!el) return;
  const step = keyName === 'F7' || keyName === 'F9' ? -10 : 10;
  el.value = String(Math.min(100, Math.max(0, Number(el.value) + step)));
  el.dispatchEvent(new Event('input'));
}

// A new version of the site has come (its service worker took over): a
// link that reloads the page into it.
export function offerNewVersion() {
  const el = $('new-version');
  if (!el) return;
  el.href = location.href;
  el.hidden = false;
}

// The game has ended: the status line says so, in the colour for it.
export function showEnded(text) {
  status(text);
  document.body.classList.add('ended');
}

// Wires the controls. `on`: fullScreen(), screenshot(), recording(), save(),
// files(FileList) (a promise), volume(key, value), gamepad(checked), and
// back() (the keys go to the game again). `settings` gives the sliders' and
// the box's kept values.
export function setUpBar(settings, on) {
  const click = (id, f) => {
    const el = $(id);
    if (el) el.addEventListener('click', (e) => {
      e.preventDefault();
      f();
      on.back();
    });
  };
  click('full', on.fullScreen);
  click('recording', on.recording);
  click('save-download', on.save);
  click('shot', on.screenshot);
  for (const [id, key] of [['music-volume', 'musicVolume'], ['effects-volume', 'effectsVolume']]) {
    const el = $(id);
    if (!el) continue;
    if (typeof settings[key] === 'number') el.value = settings[key];
    el.addEventListener('input', () => on.volume(key, Number(el.value)));
    el.addEventListener('change', on.back);
  }
  const pads = $('gamepad');
  if (pads) {
    pads.checked = !!settings.gamepad;
    pads.addEventListener('change', () => {
      on.gamepad(pads.checked);
      on.back();
    });
  }
  const files = $('files');
  if (files) {
    files.addEventListener('change', () => {
      on.files(files.files).finally(() => {
        files.value = '';
        on.back();
      });
    });
  }
}
