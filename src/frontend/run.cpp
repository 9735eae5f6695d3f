#include "frontend/run.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "frontend/dumps.h"
#include "frontend/headless_host.h"
#include "music/midi_driver.h"
#include "shell/game.h"
#include "shell/shell.h"

namespace qor {

namespace {

std::unique_ptr<Host> makeHeadlessHost(const Options& o, std::string& error) {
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
  std::string frontend = o.frontend.empty() ? "headless" : o.frontend;
  if (frontend == "terminal") {
    std::fprintf(stderr, "qor: the terminal front end is not built yet; use --frontend=headless\n");
    return 2;
  }
  host = makeHeadlessHost(o, error);
  if (!host) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    return 2;
  }

  Game game(*host, o.args);
  // The resident MIDI driver; it loads nothing until the game calls it.
  MidiDriver midiDriver(game.console, o.soundfont);
  midiDriver.install();
  int status = 0;
  try {
    startupMain(game);
  } catch (const ProgramExit& e) {
    status = e.status;
  } catch (const ScriptEnded&) {
    status = game.console.inErrorReportWait() ? 1 : 0;
  }
  game.console.closeWorldFile();

  for (const std::string& path : o.screenDumps) {
    if (!writeScreenDump(path, game.console.screen().visible(), error))
      std::fprintf(stderr, "qor: %s\n", error.c_str());
  }
  if (!o.stateDump.empty() &&
      !writeTextFile(o.stateDump, stateJson(game.state, game.console.screen()), error))
    std::fprintf(stderr, "qor: %s\n", error.c_str());

  host->shutdown(true);
  if (!game.console.exitNote().empty()) std::fprintf(stderr, "%s\n", game.console.exitNote().c_str());
  return status;
}

}  // namespace qor
