#include "frontend/run.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "frontend/audio_output.h"
#include "frontend/dumps.h"
#include "frontend/headless_host.h"
#include "frontend/library_log.h"
#include "frontend/terminal_host.h"
#include "frontend/midi_driver.h"
#include "world/game.h"
#include "shell/shell.h"

namespace qor {

namespace {

std::unique_ptr<HeadlessHost> makeHeadlessHost(const Options& o, std::string& error) {
  std::string script;
  if (o.keys) script = *o.keys;
  if (o.keysFile) {
    std::ifstream f(*o.keysFile, std::ios::binary);
    if (!f) {
      error = "cannot read the key script " + *o.keysFile;
      return nullptr;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    script += ss.str();
    // A script file may end with a line break; it is not a key.
    while (!script.empty() && (script.back() == '\n' || script.back() == '\r')) script.pop_back();
  }
  auto parsed = parseKeyScript(script, error);
  if (!parsed) return nullptr;
  return std::make_unique<HeadlessHost>(o.clock, std::move(*parsed), o.keyGap);
}

}  // namespace

int runProgram(const Options& o) {
  std::string error;
  std::unique_ptr<Host> host;
  HeadlessHost* headless = nullptr;
  // The terminal host by default where the game runs in a terminal, unless
  // a key script was given.
  const bool inTerminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  std::string frontend = o.frontend;
  if (frontend.empty()) frontend = inTerminal && !o.keys && !o.keysFile ? "terminal" : "headless";
  if (frontend == "terminal") {
    try {
      TerminalConfig config;
      config.palette = o.palette;
      config.blink = o.blink;
      host = std::make_unique<TerminalHost>(config);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "qor: %s\n", e.what());
      return 2;
    }
  } else {
    auto h = makeHeadlessHost(o, error);
    headless = h.get();
    host = std::move(h);
  }
  if (!host) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }
  std::unique_ptr<AudioOutput> audio;
  if (headless) {
    audio = openHeadlessAudio(o, *headless, error);
    if (!audio) {
      std::fprintf(stderr, "qor: %s\n", error.c_str());
      return 2;
    }
  }

  Game game(*host, o.args);
  // The resident MIDI driver; it loads nothing until the game calls it.
  MidiDriver midiDriver(game.console, o.soundfont);
  // A sound device gets the tune rendered ahead on a thread of its own; the
  // headless host and a WAV file get it just in time, the same every run.
  midiDriver.setRealtime(!headless && o.audio.rfind("wav:", 0) != 0);
  midiDriver.install();
  game.console.mixer().setSpeakerFilter(o.speakerFilter);
  game.console.mixer().setVolumes(o.musicVolume / 100.0f, o.effectsVolume / 100.0f);
  if (!headless) {
    // A real-time host plays the console's sound as it goes (silently
    // paced where there is no sound device).
    audio = openRealtimeAudio(o, game.console.mixer(), error);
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
  if (!audio->finish(error)) std::fprintf(stderr, "qor: %s\n", error.c_str());
  // The last picture (the exit text, the error report) reaches the host
  // before it shuts down; a terminal keeps it.
  try {
    game.console.present();
  } catch (const ProgramExit&) {
  }

  for (const std::string& path : o.screenDumps) {
    if (!writeScreenDump(path, game.console.screen().visible(), error))
      std::fprintf(stderr, "qor: %s\n", error.c_str());
  }
  if (!o.stateDump.empty() &&
      !writeTextFile(o.stateDump, stateJson(game.state, game.console.screen()), error))
    std::fprintf(stderr, "qor: %s\n", error.c_str());

  host->shutdown(true);
  if (!game.console.exitNote().empty())
    std::fprintf(stderr, "%s\n", game.console.exitNote().c_str());
  // What the sound libraries said, now that the terminal is restored.
  for (const std::string& line : takeLibraryMessages())
    std::fprintf(stderr, "qor: %s\n", line.c_str());
  return status;
}

}  // namespace qor
