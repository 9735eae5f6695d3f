#include "frontend/host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "console/keyboard.h"

// The page's side of the host (page.js keeps its state in Module.qorPage).
// clang-format off
EM_JS(double, qorTimeOfDay, (), {
  const d = new Date();
  return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) + d.getMilliseconds() / 1000;
});
EM_JS(int, qorTakeKey, (), { return Module.qorPage.takeKey(); });
EM_JS(int, qorInputWaiting, (), { return Module.qorPage.inputWaiting(); });
EM_ASYNC_JS(void, qorSleep, (double ms), { await Module.qorPage.sleep(ms); });
EM_JS(int, qorCanvasSize, (), { return Module.qorPage.canvasSize(); });
EM_JS(void, qorShowCanvas, (const void* pixels, int w, int h, int x, int y, int cw, int ch), {
  Module.qorPage.showCanvas(pixels, w, h, x, y, cw, ch);
});
EM_JS(void, qorShowPicture, (const void* rgb, int w, int h), { Module.qorPage.showPicture(rgb, w, h); });
EM_JS(int, qorAudioRunning, (), { return Module.qorPage.audioRunning(); });
EM_JS(void, qorAudioPush, (const float* frames, int n), { Module.qorPage.audioPush(frames, n); });
EM_JS(int, qorVolumesChanged, (), { return Module.qorPage.volumesChanged(); });
EM_JS(int, qorVolumes, (), { return Module.qorPage.volumes(); });
EM_JS(int, qorPadButtons, (), { return Module.qorPage.padButtons(); });
EM_JS(int, qorPadStick, (), { return Module.qorPage.padStick(); });
EM_JS(void, qorShutdown, (), { Module.qorPage.hostDone(); });
// Keeps the save file just written in the browser's storage: 0 when kept,
// else a message (malloc'd) saying why not.
EM_JS(char*, qorKeepSave, (const char* file), {
  const why = Module.qorPage.keepSave(UTF8ToString(file));
  if (!why) return 0;
  const size = lengthBytesUTF8(why) + 1;
  const text = _malloc(size);
  stringToUTF8(why, text, size);
  return text;
});
// Says on the page why S could not save (the game shows "Not saved").
EM_JS(void, qorSaveFailed, (const char* why), {
  Module.qorPage.saveFailed(UTF8ToString(why));
});
// clang-format on

namespace qor {

namespace {

// A key from the page: bits 0..7 the character, 8..15 the scan code of an
// extended key (bit 17), bit 16 typed for the player (a paste).
constexpr int kTypedBit = 1 << 16, kExtendedBit = 1 << 17;

std::string keyText(int code) {
  if (code & kExtendedBit) return extendedKey((code >> 8) & 0xFF);
  return std::string(1, static_cast<char>(code & 0xFF));
}

// Where the page puts its font files (unpacked) before the program starts.
constexpr const char* kFontDir = "/qor-fonts";

std::optional<PsfFile> readFontFile(const std::string& name, std::string& error) {
  const std::string path = std::string(kFontDir) + "/" + name;
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) {
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
      bytes.insert(bytes.end(), buf, buf + n);
  }
  if (!f || std::ferror(f)) {
    if (f) std::fclose(f);
    error = "cannot read the font " + path;
    return std::nullopt;
  }
  std::fclose(f);
  std::string why;
  auto font = parsePsf(bytes, why);
  if (!font) error = "cannot use the font " + path + ": " + why;
  return font;
}

}  // namespace

std::optional<Font> webFont(std::string& error) {
  auto cp865 = readFontFile("cp865-8x14.psf", error);
  auto cp850 = cp865 ? readFontFile("cp850-8x14.psf", error) : std::nullopt;
  return cp850 ? pcFont(std::move(*cp865), *cp850, error) : std::nullopt;
}

WebHost::WebHost(Font font) : font_(std::move(font)), audioStart_(now()) {}

double WebHost::now() { return emscripten_get_now() / 1000.0; }

// The local time of day read once, then carried on by the monotonic clock,
// so that a wait until the next clock tick wakes on that tick. Read again
// when the two part by more than a second (the system clock was set, the
// computer slept).
double WebHost::timeOfDay() {
  const double t = now();
  double tod = todAtStart_ + (t - todTakenAt_);
  if (todTakenAt_ < 0 || std::fabs(tod - qorTimeOfDay()) > 1.0) {
    todAtStart_ = qorTimeOfDay();
    todTakenAt_ = t;
    tod = todAtStart_;
  }
  return std::fmod(tod, 86400.0);
}

void WebHost::pumpInput(KeyBuffer& keys) {
  if (shake_.on) {
    shake_.on = false;
    pictureDirty_ = true;
  }
  readPad(&keys);
  for (int code = qorTakeKey(); code >= 0; code = qorTakeKey()) {
    if (code & kTypedBit)
      keys.type(keyText(code));  // a paste waits for room
    else
      keys.push(keyText(code));  // a full buffer drops the key, as on a PC
  }
  if (onVolumes_ && qorVolumesChanged()) {
    const int v = qorVolumes();
    onVolumes_((v >> 8) - 1, (v & 0xFF) - 1);
  }
  feedAudio();
  render();
}

std::string WebHost::keepSave(const std::string& path) {
  std::string why;
  if (char* failed = qorKeepSave(path.c_str())) {
    why = failed;
    std::free(failed);
  }
  return why;
}

void WebHost::saveFailed(const std::string& why) { qorSaveFailed(why.c_str()); }

void WebHost::waitUntil(double deadline) {
  if (shake_.on) {
    shake_.on = false;
    pictureDirty_ = true;
  }
  for (bool slept = false;; slept = true) {
    feedAudio();
    render();
    if (qorInputWaiting()) return;
    const double t = now();
    if (t >= deadline) {
      // Past due before any wait: the page still gets its turn (a paint,
      // the keys).
      if (!slept) qorSleep(0);
      return;
    }
    readPad(nullptr);
    if (!padKeys_.empty()) return;  // the pad typed
    double wakeAt = std::min({deadline, audioWakeAt(), padWakeAt()});
    if (anyBlink_) wakeAt = std::min(wakeAt, nextBlinkChange(t) + 1e-4);
    if (display_.cursorVisible) wakeAt = std::min(wakeAt, nextCursorChange(t) + 1e-4);
    qorSleep(std::max(0.0, (wakeAt - t) * 1000.0));
  }
}

// ---------------------------------------------------------------- picture

void WebHost::present(const TextScreen& screen, const DisplayState& display) {
  shake_.on = false;
  if (!havePage_ || screen.visible() != page_ || !(display == display_)) pictureDirty_ = true;
  page_ = screen.visible();
  display_ = display;
  havePage_ = true;
  render();
}

RasterState WebHost::stateAt(double t) const {
  RasterState s;
  s.blinkHidden = anyBlink_ && blinkHiddenAt(t);
  s.cursorShown = display_.cursorVisible && cursorLitAt(t);
  s.cursorRow = display_.cursorRow;
  s.cursorCol = std::min(display_.cursorCol, kCols);
  s.crt = static_cast<uint8_t>(shake_.on ? shake_.value : display_.crtPresetRowScan);
  return s;
}

void WebHost::render() {
  if (!havePage_) return;
  if (pictureDirty_) {
    anyBlink_ = false;
    for (const auto& row : page_)
      for (const Cell& c : row) anyBlink_ = anyBlink_ || (c.attr & 0x80);
  }
  const int size = qorCanvasSize();
  const int cw = size >> 16, ch = size & 0xFFFF;
  const bool resized = cw != canvasW_ || ch != canvasH_;
  const RasterState want = stateAt(now());
  if (!pictureDirty_ && !resized && want == shown_) return;

  // The cells that changed (all of them when the picture moves), as one
  // rectangle of cells.
  const bool full = image_.rgb.empty() || want.crt != 0 || shown_.crt != 0;
  int r0 = kRows, r1 = -1, c0 = kCols, c1 = -1;
  auto mark = [&](int r, int c) {
    r0 = std::min(r0, r);
    r1 = std::max(r1, r);
    c0 = std::min(c0, c);
    c1 = std::max(c1, c);
  };
  if (full) {
    rasterise(page_, font_, want, image_);
    mark(0, 0);
    mark(kRows - 1, kCols - 1);
  } else {
    const bool blinkTurned = want.blinkHidden != shown_.blinkHidden;
    const bool cursorMoved = want.cursorShown != shown_.cursorShown ||
                             want.cursorRow != shown_.cursorRow ||
                             want.cursorCol != shown_.cursorCol;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const Cell now = page_[static_cast<size_t>(r)][static_cast<size_t>(c)];
        const Cell was = drawnPage_[static_cast<size_t>(r)][static_cast<size_t>(c)];
        const bool atCursor =
            cursorMoved && ((r == shown_.cursorRow - 1 && c == shown_.cursorCol - 1) ||
                            (r == want.cursorRow - 1 && c == want.cursorCol - 1));
        if (now != was || atCursor || (blinkTurned && ((now.attr | was.attr) & 0x80))) {
          rasteriseCell(page_, font_, want, image_, r + 1, c + 1);
          mark(r, c);
        }
      }
  }
  drawnPage_ = page_;
  shown_ = want;
  pictureDirty_ = false;
  qorShowPicture(image_.rgb.data(), image_.width, image_.height);

  if (cw <= 0 || ch <= 0) return;
  if (resized || !scaler_) {
    canvasW_ = cw;
    canvasH_ = ch;
    scaler_ = std::make_unique<SharpScaler>(image_.width, image_.height, cw, ch,
                                            std::max(1, cw / image_.width),
                                            std::max(1, ch / image_.height));
    canvas_.assign(static_cast<size_t>(cw) * static_cast<size_t>(ch), 0xFF000000u);
    mark(0, 0);
    mark(kRows - 1, kCols - 1);
  }
  if (r1 < 0) return;
  const int cellW = cellWidth(font_), cellH = font_.height;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  scaler_->reach(c0 * cellW, r0 * cellH, (c1 + 1) * cellW, (r1 + 1) * cellH, x0, y0, x1, y1);
  // RGBA bytes in memory order: red first, alpha last (opaque).
  scaler_->draw(image_, x0, y0, x1, y1, canvas_.data(), cw, 0, 8, 16);
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = canvas_.data() + static_cast<size_t>(y) * static_cast<size_t>(cw);
    for (int x = x0; x < x1; ++x) row[x] |= 0xFF000000u;
  }
  qorShowCanvas(canvas_.data(), cw, ch, x0, y0, x1 - x0, y1 - y0);
}

void WebHost::crtWrite(int reg, int value) {
  if (reg != 8) return;
  if (shake_.write(value, [this] { return now(); })) render();
}

// ---------------------------------------------------------------- sound

void WebHost::feedAudio() {
  if (!audio_) return;
  const long long dueNow = static_cast<long long>(std::floor((now() - audioStart_) * kSampleRate));
  // What lies in the past was not heard (no sound allowed yet, or the page
  // was held up): it passes unheard, the queue and the music move on.
  if (dueNow > framesDone_) {
    audio_->skip(static_cast<int>(std::min<long long>(dueNow - framesDone_, 1 << 30)));
    framesDone_ = dueNow;
  }
  if (!qorAudioRunning()) {
    sounding_ = false;
    return;
  }
  const long long want = dueNow + static_cast<long long>(kAudioLead * kSampleRate);
  const int n = static_cast<int>(want - framesDone_);
  if (n < 512) return;
  audioBuffer_.resize(static_cast<size_t>(n));
  audio_->render(audioBuffer_.data(), n);
  framesDone_ = want;
  const bool any =
      std::any_of(audioBuffer_.begin(), audioBuffer_.end(), [](float v) { return v != 0.0f; });
  // Silence is not sent: the worklet plays silence when it has nothing.
  if (any || sounding_) qorAudioPush(audioBuffer_.data(), n);
  sounding_ = any;
}

double WebHost::audioWakeAt() const {
  if (!audio_ || !sounding_) return std::numeric_limits<double>::infinity();
  // Half the lead before what was rendered runs out.
  return audioStart_ + static_cast<double>(framesDone_) / kSampleRate - kAudioLead / 2;
}

// ---------------------------------------------------------------- gamepad

void WebHost::readPad(KeyBuffer* keys) {
  const int buttons = qorPadButtons();
  const double t = now();
  if (buttons < 0) {
    if (padThere_) pad_.releaseAll();
    padThere_ = false;
    padButtons_ = 0;
  } else {
    padThere_ = true;
    for (int i = 0; i < 16; ++i) {
      const bool down = (buttons >> i) & 1;
      if (down == (((padButtons_ >> i) & 1) != 0)) continue;
      if (const PadMapping* m = padMappingOfWebIndex(i)) pad_.button(m->button, down, t, padKeys_);
    }
    padButtons_ = buttons;
    const int stick = qorPadStick();
    const int x = static_cast<int16_t>(stick >> 16), y = static_cast<int16_t>(stick & 0xFFFF);
    if (x != padX_ || y != padY_) pad_.stick(x, y, t, padKeys_);
    padX_ = x;
    padY_ = y;
  }
  pad_.tick(t, padKeys_);
  if (!keys) return;
  // As typed keys: a full buffer drops them, as on a PC.
  for (std::string& k : padKeys_) keys->push(std::move(k));
  padKeys_.clear();
}

double WebHost::padWakeAt() const {
  if (!padThere_) return std::numeric_limits<double>::infinity();
  // The Gamepad API has no events for buttons: a look every frame's time
  // while a pad is there.
  double at = emscripten_get_now() / 1000.0 + 1.0 / 60.0;
  if (const auto r = pad_.nextRepeat()) at = std::min(at, *r);
  return at;
}

// ---------------------------------------------------------------- the end

void WebHost::shutdown(bool) { qorShutdown(); }

}  // namespace qor

// Web builds pace the shake's frames with an awaited timer, so the page
// paints each one.
void qor::CrtShake::waitSeconds(double s) { qorSleep(std::max(0.0, s * 1000.0)); }
