#include "frontend/host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "console/cp437.h"
#include "console/keyboard.h"
#include "frontend/host/web/page_interface.h"

// The page's side of the host (the page's modules, main.js, gather what
// the program calls in Module.qorPage). What crosses is named: a key as its
// code and scan code, sizes and volumes as their fields.
// clang-format off
EM_JS(double, qorTimeOfDay, (), {
  const d = new Date();
  return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) + d.getMilliseconds() / 1000;
});
// The next key: its PC character code (0 for an extended key, -1 for none),
// its scan code, and whether it was typed for the player (a paste).
EM_JS(int, qorTakeKey, (int* scan, int* typed), {
  const k = Module.qorPage.takeKey();
  if (!k) return -1;
  HEAP32[scan >> 2] = k.scan;
  HEAP32[typed >> 2] = k.typed ? 1 : 0;
  return k.code;
});
EM_JS(int, qorInputWaiting, (), { return Module.qorPage.inputWaiting() ? 1 : 0; });
EM_ASYNC_JS(void, qorSleep, (double ms), { await Module.qorPage.sleep(ms); });
EM_JS(void, qorCanvasSize, (int* width, int* height), {
  const s = Module.qorPage.canvasSize();
  HEAP32[width >> 2] = s.width;
  HEAP32[height >> 2] = s.height;
});
EM_JS(void, qorShowCanvas, (const void* pixels, int w, int h, int x, int y, int cw, int ch), {
  Module.qorPage.showCanvas(pixels, w, h, x, y, cw, ch);
});
EM_JS(void, qorShowPicture, (const void* rgb, int w, int h), { Module.qorPage.showPicture(rgb, w, h); });
EM_JS(int, qorAudioRunning, (), { return Module.qorPage.audioRunning() ? 1 : 0; });
EM_JS(void, qorAudioPush, (const float* frames, int n, int musicAlone), {
  Module.qorPage.audioPush(frames, n, musicAlone !== 0);
});
// The music's loop: made (`length` frames), filled a part at a time, played
// (at frame `offset` of it when what was pushed runs out; the host's frame
// `frame` is that moment; its loudest sample `peak`), its volume, stopped
// (no earlier than the host's frame `frame`: answers the frame the host
// goes on from) and faded out from there.
EM_JS(int, qorLoopReady, (), { return Module.qorPage.loopReady() ? 1 : 0; });
EM_JS(void, qorLoopBegin, (double length), { Module.qorPage.loopBegin(length); });
EM_JS(void, qorLoopFill, (const float* frames, double at, int n), {
  Module.qorPage.loopFill(frames, at, n);
});
EM_JS(void, qorLoopPlay, (double offset, float gain, double frame, float peak), {
  Module.qorPage.loopPlay(offset, gain, frame, peak);
});
EM_JS(void, qorLoopGain, (float gain), { Module.qorPage.loopGain(gain); });
EM_JS(double, qorLoopStop, (double frame), { return Module.qorPage.loopStop(frame); });
EM_JS(void, qorLoopFadeOut, (), { Module.qorPage.loopFadeOut(); });
EM_JS(int, qorVolumesChanged, (), { return Module.qorPage.volumesChanged() ? 1 : 0; });
// The page's sliders, 0..100 each, -1 where the player has not set one.
EM_JS(void, qorVolumes, (int* music, int* effects), {
  const v = Module.qorPage.volumes();
  HEAP32[music >> 2] = v.music;
  HEAP32[effects >> 2] = v.effects;
});
// The pad's buttons 0..15, held or not (an int each); 0 when there is no pad.
EM_JS(int, qorPadButtons, (int* held), {
  const b = Module.qorPage.padButtons();
  if (!b) return 0;
  for (let i = 0; i < 16; ++i) HEAP32[(held >> 2) + i] = b[i] ? 1 : 0;
  return 1;
});
// The pad's left stick, each axis -1..1.
EM_JS(void, qorPadStick, (double* x, double* y), {
  const s = Module.qorPage.padStick();
  HEAPF64[x >> 3] = s.x;
  HEAPF64[y >> 3] = s.y;
});
EM_JS(void, qorShutdown, (), { Module.qorPage.hostDone(); });
// A row of the screen's text changed (row 1..25; in play, the sidebar's part).
EM_JS(void, qorScreenRow, (int row, const char* text), { Module.qorPage.screenRow(row, UTF8ToString(text)); });
// The question of the moment, for the page's touch controls: begun, its
// "yes" and "no" keys (code, scan) and the files its listing showed, ended.
EM_JS(void, qorPromptBegin, (), { Module.qorPromptNext = { yes: [], no: [], files: [] }; });
EM_JS(void, qorPromptKey, (int no, int code, int scan), {
  Module.qorPromptNext[no ? 'no' : 'yes'].push({ code: code, scan: scan });
});
EM_JS(void, qorPromptFile, (const char* name), { Module.qorPromptNext.files.push(UTF8ToString(name)); });
EM_JS(void, qorPromptEnd, (), {
  Module.qorPage.prompt(Module.qorPromptNext);
  delete Module.qorPromptNext;
});
// Keeps the save file just written in the browser's storage: 0 when kept,
// else a message (malloc'd) saying why not. Awaited (the storage answers
// through a promise), so S shows "Not saved" when the storage refuses it.
EM_ASYNC_JS(char*, qorKeepSave, (const char* file), {
  const why = await Module.qorPage.keepSave(UTF8ToString(file));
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
// The game's error report waits for a key (the bar says so).
EM_JS(void, qorErrorReport, (int number, const char* why), {
  if (Module.qorPage.errorReport) Module.qorPage.errorReport(number, UTF8ToString(why));
});
// The editor's mouse on the canvas: up to `max` events (kind, button, row,
// column: four ints each) since the last call; how many.
EM_JS(int, qorTakeMouse, (int* out, int max), {
  const events = Module.qorPage.takeMouse ? Module.qorPage.takeMouse(max) : [];
  for (let i = 0; i < events.length; ++i)
    for (let j = 0; j < 4; ++j) HEAP32[(out >> 2) + i * 4 + j] = events[i][j];
  return events.length;
});
// Puts a link on the page's clipboard (the editor's share link); 0 where
// the browser has no clipboard for the page.
EM_JS(int, qorCopyText, (const char* text), {
  return Module.qorPage.copyText && Module.qorPage.copyText(UTF8ToString(text)) ? 1 : 0;
});
// The editor's work as it goes: the world file's bytes and its source, and
// whether it differs from the file as last saved.
EM_JS(void, qorKeepWork, (const char* bytes, int n, const char* source, int modified), {
  if (Module.qorPage.keepWork)
    Module.qorPage.keepWork(HEAPU8.slice(bytes, bytes + n), UTF8ToString(source), !!modified);
});
// A replay watched: the replay bar is told where it stands, and gives
// whether it is paused, its speed and a moment ahead to hurry on to.
EM_JS(void, qorReplayControls, (double at, double length, int* paused, double* speed, double* hurryTo), {
  const c = Module.qorPage.replayControls(at, length);
  HEAP32[paused >> 2] = c.paused ? 1 : 0;
  HEAPF64[speed >> 3] = c.speed;
  HEAPF64[hurryTo >> 3] = c.hurryTo;
});
// clang-format on

namespace qor {

namespace {

// A pad axis -1..1 as the pad's table takes it.
int axisValue(double v) {
  return static_cast<int>(std::clamp(std::lround(v * 32767), -32768L, 32767L));
}

// The page's font files, unpacked by the page into its folder before the
// program starts (the web build's readPsf reads plain files only).
std::optional<PsfFile> readFontFile(const std::string& name, std::string& error) {
  return readPsf(std::string(page::kFontFolder) + "/" + name, error);
}

}  // namespace

std::optional<Font> webFont(std::string& error) {
  auto cp865 = readFontFile(page::kFontFiles[0], error);
  auto cp850 = cp865 ? readFontFile(page::kFontFiles[1], error) : std::nullopt;
  return cp850 ? pcFont(std::move(*cp865), *cp850, error) : std::nullopt;
}

WebHost::WebHost(Font font) : picture_(std::move(font)), audioStart_(now()) {}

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
  picture_.endShake();
  readPad(&keys);
  int scan = 0, typed = 0;
  for (int code; (code = qorTakeKey(&scan, &typed)) >= 0;) {
    std::string key = code ? std::string(1, static_cast<char>(code)) : extendedKey(scan);
    if (typed)
      keys.type(std::move(key));  // a paste waits for room
    else
      keys.push(std::move(key));  // a full buffer drops the key, as on a PC
  }
  if (onVolumes_ && qorVolumesChanged()) {
    int music = -1, effects = -1;
    qorVolumes(&music, &effects);
    onVolumes_(music, effects);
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

void WebHost::errorReport(int number, const std::string& why) {
  qorErrorReport(number, why.c_str());
}

std::vector<HostMouse> WebHost::takeMouse() {
  constexpr int kMax = 64;
  int raw[kMax * 4];
  const int n = qorTakeMouse(raw, kMax);
  std::vector<HostMouse> out;
  for (int i = 0; i < n; ++i) {
    const int* e = raw + i * 4;
    if (e[0] < HostMouse::kPress || e[0] > HostMouse::kMove) continue;
    out.push_back({static_cast<HostMouse::Kind>(e[0]), e[1], e[2], e[3]});
  }
  return out;
}

bool WebHost::copyText(const std::string& text) { return qorCopyText(text.c_str()) != 0; }

void WebHost::keepWork(const std::string& worldBytes, const std::string& source, bool modified) {
  qorKeepWork(worldBytes.data(), static_cast<int>(worldBytes.size()), source.c_str(),
              modified ? 1 : 0);
}

void WebHost::waitUntil(double deadline) {
  picture_.endShake();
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
    const double wakeAt = std::min({deadline, audioWakeAt(), padWakeAt(), picture_.nextChange(t)});
    qorSleep(std::max(0.0, (wakeAt - t) * 1000.0));
  }
}

// ---------------------------------------------------------------- picture

void WebHost::present(const TextScreen& screen, const DisplayState& display) {
  const bool changed = !picture_.havePage() || screen.visible() != picture_.page();
  picture_.present(screen, display);
  render();
  if (changed) mirrorText();
}

// The text of the screen for the page's screen readers: each row whose text
// changed. In play (the sidebar on its blue, columns 60..80 of rows 1..23)
// only the sidebar's part of those rows: the board changes with every
// step and says nothing read aloud.
void WebHost::mirrorText() {
  const Page& page_ = picture_.page();
  constexpr int kSidebarFirst = 60, kSidebarRows = 23, kBlue = 1;
  const bool inPlay = ((page_[0][kCols - 1].attr >> 4) & 7) == kBlue &&
                      ((page_[kSidebarRows - 1][kSidebarFirst - 1].attr >> 4) & 7) == kBlue;
  for (int r = 0; r < kRows; ++r) {
    const int from = inPlay && r < kSidebarRows ? kSidebarFirst - 1 : 0;
    std::string text;
    int end = kCols;
    while (end > from && (page_[static_cast<size_t>(r)][static_cast<size_t>(end - 1)].ch == ' ' ||
                          page_[static_cast<size_t>(r)][static_cast<size_t>(end - 1)].ch == 0))
      --end;
    for (int c = from; c < end; ++c) {
      const uint8_t ch = page_[static_cast<size_t>(r)][static_cast<size_t>(c)].ch;
      text += ch ? cp437ToUtf8(ch) : " ";
    }
    if (text == spoken_[static_cast<size_t>(r)]) continue;
    spoken_[static_cast<size_t>(r)] = text;
    qorScreenRow(r + 1, text.c_str());
  }
}

void WebHost::render() {
  int cw = 0, ch = 0;
  qorCanvasSize(&cw, &ch);
  const bool resized = cw != canvasW_ || ch != canvasH_;
  Picture::Change change = picture_.update(now());
  if (!change.any && !(resized && picture_.havePage())) return;
  const Image& image = picture_.image();
  if (change.any) qorShowPicture(image.rgb.data(), image.width, image.height);

  if (cw <= 0 || ch <= 0) return;
  if (resized || !scaler_) {
    canvasW_ = cw;
    canvasH_ = ch;
    scaler_ = std::make_unique<SharpScaler>(image.width, image.height, cw, ch,
                                            std::max(1, cw / image.width),
                                            std::max(1, ch / image.height));
    canvas_.assign(static_cast<size_t>(cw) * static_cast<size_t>(ch), 0xFF000000u);
    change.full = true;
  }
  // The changed cells as one rectangle (all of them when the picture moved).
  if (change.full) {
    change.row0 = change.col0 = 0;
    change.row1 = kRows - 1;
    change.col1 = kCols - 1;
  }
  const int cellW = cellWidth(picture_.font()), cellH = picture_.font().height;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  scaler_->reach(change.col0 * cellW, change.row0 * cellH, (change.col1 + 1) * cellW,
                 (change.row1 + 1) * cellH, x0, y0, x1, y1);
  // RGBA bytes in memory order: red first, alpha last (opaque).
  scaler_->draw(image, x0, y0, x1, y1, canvas_.data(), cw, 0, 8, 16);
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = canvas_.data() + static_cast<size_t>(y) * static_cast<size_t>(cw);
    for (int x = x0; x < x1; ++x) row[x] |= 0xFF000000u;
  }
  qorShowCanvas(canvas_.data(), cw, ch, x0, y0, x1 - x0, y1 - y0);
}

void WebHost::crtWrite(int reg, int value) {
  if (picture_.crtWrite(reg, value, [this] { return now(); })) render();
}

// ---------------------------------------------------------------- sound

void WebHost::feedAudio() {
  if (!audio_) return;
  const long long dueNow = static_cast<long long>(std::floor((now() - audioStart_) * kSampleRate));
  // What lies in the past was not heard (no sound allowed yet, or the page
  // was held up, or the page plays the loop): it passes unheard here, the
  // queue and the music move on.
  if (dueNow > framesDone_) {
    audio_->skip(static_cast<int>(std::min<long long>(dueNow - framesDone_, 1 << 30)));
    framesDone_ = dueNow;
  }
  if (!qorAudioRunning()) {
    sounding_ = false;
    looping_ = false;
    return;
  }
  if (looping_) {
    AudioSource::Loop loop;
    if (audio_->steadyLoop(loop) && loop.id == loopId_) {
      if (loop.gain != loopGain_) qorLoopGain(loopGain_ = loop.gain);
      return;
    }
    endLoop();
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
  if (!any && !sounding_) return;
  qorAudioPush(audioBuffer_.data(), n, audio_->musicAlone() ? 1 : 0);
  sounding_ = any;
  // What was pushed ends where the next frame begins: the loop can take
  // over there.
  AudioSource::Loop loop;
  if (any && qorLoopReady() && audio_->steadyLoop(loop)) startLoop(loop);
}

void WebHost::startLoop(const AudioSource::Loop& loop) {
  if (loop.id != loopSent_) {
    constexpr int kPart = kSampleRate;
    qorLoopBegin(static_cast<double>(loop.length));
    audioBuffer_.resize(kPart);
    for (int64_t at = 0; at < loop.length; at += kPart) {
      const int n = static_cast<int>(std::min<int64_t>(kPart, loop.length - at));
      audio_->loopSamples(loop.id, at, audioBuffer_.data(), n);
      qorLoopFill(audioBuffer_.data(), static_cast<double>(at), n);
    }
    loopSent_ = loop.id;
  }
  qorLoopPlay(static_cast<double>(loop.offset), loop.gain, static_cast<double>(framesDone_),
              loop.peak);
  looping_ = true;
  loopId_ = loop.id;
  loopGain_ = loop.gain;
}

void WebHost::endLoop() {
  looping_ = false;
  const auto from = static_cast<long long>(qorLoopStop(static_cast<double>(framesDone_)));
  if (from > framesDone_) {
    audio_->skip(static_cast<int>(std::min<long long>(from - framesDone_, 1 << 30)));
    framesDone_ = from;
  }
  // The music stopped (its fade-out was skipped with the time): the page's
  // loop fades out instead, and no silence need follow it.
  if (audio_->resting()) {
    qorLoopFadeOut();
    sounding_ = false;
  }
}

double WebHost::audioWakeAt() {
  // Nothing to play (not even a gap in a tune): no wake-up for the sound.
  // Nor while the page plays the loop.
  if (!audio_ || looping_ || (!sounding_ && audio_->resting()))
    return std::numeric_limits<double>::infinity();
  // Sound not allowed yet (no key or click so far): a look now and then,
  // until it is or the source has nothing left.
  if (!qorAudioRunning()) return now() + 0.05;
  // Half the lead before what was rendered runs out.
  return audioStart_ + static_cast<double>(framesDone_) / kSampleRate - kAudioLead / 2;
}

// ---------------------------------------------------------------- gamepad

void WebHost::promptKeys(const PromptKeys& keys) {
  pad_.setPrompt(keys);
  qorPromptBegin();
  for (const auto* list : {&keys.yes, &keys.no})
    for (const std::string& k : *list) {
      const bool extended = k.size() == 2 && k[0] == '\0';
      if (k.empty()) continue;
      qorPromptKey(list == &keys.no, extended ? 0 : static_cast<unsigned char>(k[0]),
                   extended ? static_cast<unsigned char>(k[1]) : 0);
    }
  for (const std::string& f : keys.files) qorPromptFile(f.c_str());
  qorPromptEnd();
}

void WebHost::readPad(KeyBuffer* keys) {
  int held[16] = {};
  const bool there = qorPadButtons(held);
  int buttons = 0;
  for (int i = 0; i < 16; ++i) buttons |= held[i] ? 1 << i : 0;
  const double t = now();
  if (!there) {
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
    double sx = 0, sy = 0;
    qorPadStick(&sx, &sy);
    const int x = axisValue(sx), y = axisValue(sy);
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

void WebHost::replayControls(double at, double length, bool& paused, double& speed,
                             double& hurryTo) {
  int p = 0;
  qorReplayControls(at, length, &p, &speed, &hurryTo);
  paused = p != 0;
}

void WebHost::shutdown(bool) { qorShutdown(); }

}  // namespace qor

// Web builds pace the shake's frames with an awaited timer, so the page
// paints each one.
void qor::CrtShake::waitSeconds(double s) { qorSleep(std::max(0.0, s * 1000.0)); }
