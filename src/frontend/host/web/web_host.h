#pragma once
// The web page's host: the picture drawn by the rasteriser and the sharp
// scaler into the page's canvas, keys from the page, the browser's clocks,
// an idle wait that awaits a timer or a key (the page's event loop runs
// meanwhile), and the console's sound fed to an AudioWorklet. The page's
// side is the page's script (page/main.js gathers what the program calls).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/host.h"
#include "frontend/host/host_mouse.h"
#include "frontend/host/pad_input.h"
#include "frontend/host/picture.h"
#include "frontend/media/psf_font.h"
#include "frontend/media/sharp_scale.h"

namespace qor {

// The PC's 8 x 14 font from the files the page puts in its folder before
// the program starts (console-data's, unpacked); nothing with `error` set
// when they cannot be read.
std::optional<Font> webFont(std::string& error);

class WebHost : public Host {
 public:
  explicit WebHost(Font font);

  double now() override;
  double timeOfDay() override;
  void pumpInput(KeyBuffer& keys) override;
  void waitUntil(double deadline) override;
  void present(const TextScreen& screen, const DisplayState& display) override;
  void crtWrite(int reg, int value) override;
  void setAudioSource(AudioSource* source) override { audio_ = source; }
  void shutdown(bool keepScreen) override;
  // The gamepad's and the page's touch controls' answers.
  void promptKeys(const PromptKeys& keys) override;
  // The bar says the game stopped, not that it plays.
  void errorReport(int number, const std::string& why) override;

  // The page's volume sliders, 0..100 each, -1 where the player has not
  // set one; called when they change.
  void onVolumes(std::function<void(int music, int effects)> f) { onVolumes_ = std::move(f); }

  // Keeps the save file at `path` in the browser's storage: empty, else
  // why not.
  std::string keepSave(const std::string& path);
  // Says on the page why a save was not kept.
  void saveFailed(const std::string& why);
  // The editor's: the mouse on the canvas since the last call, and its
  // work as it goes, for the page to keep (a closed tab loses nothing) and
  // to download.
  std::vector<HostMouse> takeMouse();
  void keepWork(const std::string& worldBytes, const std::string& source, bool modified);
  // Puts text on the clipboard: false where the page has none.
  bool copyText(const std::string& text);
  // The page's replay bar: where the replay stands of how long, for its
  // time bar; whether it is paused, its speed, a moment to go on from.
  void replayControls(double at, double length, bool& paused, double& speed, double& hurryTo);

  // Sound ahead of the clock while the page plays it, in seconds.
  static constexpr double kAudioLead = 0.1;

 private:
  void render();
  void mirrorText();
  void feedAudio();
  // Music alone from the source's loop: its samples handed to the page once
  // (each loop), then played by the page from the frame after those it has.
  void startLoop(const AudioSource::Loop& loop);
  // The page's loop ends: the frames go on from where it stops.
  void endLoop();
  // When the sound wants more frames rendered (no time while it is silent).
  double audioWakeAt();
  // The page's gamepad (the Gamepad API's standard layout) as keys, by the
  // pad table; when to look at it again (never while there is none).
  void readPad(KeyBuffer* keys);
  double padWakeAt() const;

  Picture picture_;  // the page, blink, cursor and shake, drawn at the PC's size
  std::array<std::string, kRows> spoken_;  // each row's text as the page last had it
  // The canvas: its size (4:3, device pixels), the scaler onto it and its
  // pixels as the canvas takes them (RGBA bytes).
  int canvasW_ = 0, canvasH_ = 0;
  std::unique_ptr<SharpScaler> scaler_;
  std::vector<uint32_t> canvas_;
  double todAtStart_ = 0, todTakenAt_ = -1;  // the time of day, read at now() = todTakenAt_

  AudioSource* audio_ = nullptr;
  double audioStart_ = 0;     // now() at frame 0 of the sound
  long long framesDone_ = 0;  // frames rendered or let pass
  bool sounding_ = false;     // the last frames rendered were not all silent
  std::vector<float> audioBuffer_;
  bool looping_ = false;                // the page plays the source's loop (time only passes here)
  uint64_t loopId_ = 0, loopSent_ = 0;  // the loop playing, the one the page has
  float loopGain_ = 1;
  std::function<void(int, int)> onVolumes_;
  PadInput pad_;
  bool padThere_ = false;
  int padButtons_ = 0;  // the standard layout's buttons 0..15 held, a bit each
  int padX_ = 0, padY_ = 0;
  std::vector<std::string> padKeys_;  // typed by the pad, for the next pumpInput
};

}  // namespace qor
