#include "frontend/app/run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/app/program_setup.h"
#include "frontend/audio/audio_output.h"
#include "frontend/audio/library_log.h"
#include "frontend/host/headless/headless_host.h"
#include "frontend/media/dumps.h"
#include "frontend/midi/midi_driver.h"
#if QOR_HAVE_RECORDINGS
#include "frontend/app/recorded_run.h"
#endif
#if QOR_HAVE_TERMINAL
#include "frontend/host/terminal/terminal_host.h"
#endif
#if QOR_HAVE_WINDOW
#include "frontend/host/window/window_host.h"
#endif
#include "shell/shell.h"
#include "world/game.h"

namespace qor {

namespace {

std::unique_ptr<HeadlessHost> makeHeadlessHost(const Options& o, std::string& error) {
  std::string script;
  if (o.keys) script = *o.keys;
  if (o.keysFile) {
    std::string text;
    if (!readKeyScriptFile(*o.keysFile, text, error)) return nullptr;
    script += text;
    // A script file may end with a line break; it is not a key.
    while (!script.empty() && (script.back() == '\n' || script.back() == '\r')) script.pop_back();
  }
  auto parsed = parseKeyScript(script, error);
  if (!parsed) return nullptr;
  return std::make_unique<HeadlessHost>(o.clock, std::move(*parsed), o.keyGap);
}

}  // namespace

int runProgram(const Options& given) {
  Options o = given;
#if QOR_HAVE_RECORDINGS
  std::optional<Recording> replayed;  // --replay: its tail, clock and options are in `o` now
  if (o.replay) {
    int status = 2;
    replayed = openReplay(o, status);
    if (!replayed) return status;
  }
  ReplayHosts replay;  // --replay's hosts around (or instead of) the host
  std::unique_ptr<RecordingHost> recorder;
#else
  if (o.record || o.replay) {
    std::fprintf(stderr, "qor: this qor is built without recordings (--record, --replay)\n");
    return 2;
  }
#endif
  std::string error;
  std::unique_ptr<Host> host;
  HeadlessHost* headless = nullptr;
  Frontend frontend = chooseFrontend(o, error);
  if (!error.empty()) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }
#if QOR_HAVE_WINDOW
  if (frontend == Frontend::Window) {
    auto font = loadFont(o.font, error);
    if (!font) {
      std::fprintf(stderr, "qor: %s\n", error.c_str());
      return 2;
    }
    try {
      WindowConfig config;
      config.scale = o.scale;
      config.integerScaling = o.integerScaling;
      config.fullscreen = o.fullscreen;
      config.screenshotScale = o.screenshotScale;
      config.benchLog = o.benchLog;
      host = std::make_unique<WindowHost>(config, std::move(*font));
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "qor: %s\n", e.what());
      return 2;
    } catch (const std::runtime_error& e) {
      // No window: the terminal when the game runs in one.
      if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "qor: %s\n", e.what());
        return 2;
      }
      std::fprintf(stderr, "qor: %s; playing in the terminal\n", e.what());
      frontend = Frontend::Terminal;
    }
  }
#endif
  if (!host && frontend == Frontend::Terminal) {
#if QOR_HAVE_TERMINAL
    try {
      TerminalConfig config;
      config.palette = o.palette;
      config.blink = o.blink;
      host = std::make_unique<TerminalHost>(config);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "qor: %s\n", e.what());
      return 2;
    }
#endif
  }
#if QOR_HAVE_RECORDINGS
  if (!host && frontend == Frontend::Headless && replayed) {
    replay = headlessReplay(*replayed);
    headless = replay.headless.get();
    host = std::move(replay.headless);
  }
#endif
  if (!host && frontend == Frontend::Headless) {
    auto h = makeHeadlessHost(o, error);
    headless = h.get();
    host = std::move(h);
  }
  if (!host) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }
#if QOR_HAVE_RECORDINGS
  // Watching a replay, on whichever host shows the game in real time.
  if (replayed && !headless)
    replay.replay =
        std::make_unique<ReplayHost>(*host, *replayed, ReplayHost::Pace::recorded, o.replaySpeed);
#endif
  std::unique_ptr<AudioOutput> audio;
  if (headless) {
    audio = openHeadlessAudio(audioConfig(o), *headless, error);
    if (!audio) {
      std::fprintf(stderr, "qor: %s\n", error.c_str());
      return 2;
    }
  }

#if QOR_HAVE_RECORDINGS
  Host* top = replay.replay ? replay.replay.get() : host.get();
  if (o.record) {
    try {
      recorder = std::make_unique<RecordingHost>(
          *top, *o.record, recordingSetup(o, frontendName(frontend), headless != nullptr));
      top = recorder.get();
    } catch (const std::runtime_error& e) {
      host->shutdown(false);
      std::fprintf(stderr, "qor: %s\n", e.what());
      return 2;
    }
  }
#else
  Host* top = host.get();
#endif
  Game game(*top, o.args);
  game.answers = startupAnswers(o);
  // The resident MIDI driver; it loads nothing until the game calls it.
  MidiDriver midiDriver(game.console, o.soundfont);
  // A sound device gets the tune rendered ahead on a thread of its own; the
  // headless host and a WAV file get it just in time, the same every run.
  midiDriver.setRealtime(!headless && o.audio != AudioMode::Wav);
  midiDriver.install();
  game.console.mixer().setSpeakerFilter(o.speakerFilter);
  game.console.mixer().setVolumes(o.musicVolume / 100.0f, o.effectsVolume / 100.0f);
  if (!headless) {
    // A real-time host plays the console's sound as it goes (silently
    // paced where there is no sound device).
    audio = openRealtimeAudio(audioConfig(o), game.console.mixer(), error);
    if (!audio) {
      host->shutdown(false);
      std::fprintf(stderr, "qor: %s\n", error.c_str());
      return 2;
    }
  }
  int status = 0;
  try {
    startupMain(game);
  } catch (const ProgramExit& e) {
    status = e.status;
  } catch (const ScriptEnded&) {
    status = game.console.inErrorReportWait() ? 1 : 0;
  }
  game.console.closeWorldFile();
  // An output that could not be written fails the run (status 2), after the
  // game has ended as it did; the lines follow the terminal's restore.
  std::vector<std::string> failedOutputs;
  auto failedOutput = [&](const std::string& why) { failedOutputs.push_back(why); };
#if QOR_HAVE_RECORDINGS
  if (recorder) {
    recorder->finish(status);
    if (!recorder->failure().empty()) failedOutput(recorder->failure());
  }
#endif
  if (!audio->finish(error)) failedOutput(error);
  // The last picture (the exit text, the error report) reaches the host
  // before it shuts down; a terminal keeps it.
  try {
    game.console.present();
  } catch (const ProgramExit&) {
  }

  for (const std::string& path : o.screenDumps) {
    if (!writeScreenDump(path, game.console.screen().visible(), error, o.font)) failedOutput(error);
  }
  if (!o.stateDump.empty() &&
      !writeTextFile(o.stateDump, stateJson(game.state, game.console.screen()), error))
    failedOutput(error);

  host->shutdown(true);
  if (!game.console.exitNote().empty())
    std::fprintf(stderr, "%s\n", game.console.exitNote().c_str());
  // What the sound libraries said, now that the terminal is restored.
  for (const std::string& line : takeLibraryMessages())
    std::fprintf(stderr, "qor: %s\n", line.c_str());
#if QOR_HAVE_RECORDINGS
  if (replay.replay && !replay.replay->note().empty())
    std::fprintf(stderr, "%s\n", replay.replay->note().c_str());
#endif
  for (const std::string& why : failedOutputs) std::fprintf(stderr, "qor: %s\n", why.c_str());
  if (!failedOutputs.empty() && status <= 2) status = 2;  // a signal's status stays
  return status;
}

}  // namespace qor
