/*
 * Plays the program from start-up under scripted keys and records how it stopped, keeping the game
 * so that its screen can be read afterwards. One runGame parses the script and hands a host to the
 * other, which does the run; the readers then look at whichever page was left visible.
 */
#include "support/game_run.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/shell.h"
#include "support/temp_dir.h"

namespace qor::test {

std::string GameRun::row(int r) const {
  std::string s;
  // Columns count from 1. A CP437 character above 7Fh takes several bytes in UTF-8, so byte
  // offsets in the result need not match columns.
  for (int c = 1; c <= kCols; ++c) s += cp437ToUtf8(cell(r, c).ch);
  return s;
}

std::string GameRun::text(int r, int c, int length) const {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(cell(r, c + i).ch);
  return s;
}

Cell GameRun::cell(int r, int c) const {
  const TextScreen& scr = game->console.screen();
  return scr.at(scr.visiblePage, r, c);
}

GameRun runGame(const std::string& dir, const std::vector<std::string>& args,
                const std::string& keys, double clock, double keyGap) {
  std::string error;
  auto script = parseKeyScript(keys, error);
  if (!script) throw std::runtime_error(error);
  return runGame(dir, args, std::make_unique<HeadlessHost>(clock, std::move(*script), keyGap));
}

GameRun runGame(const std::string& dir, const std::vector<std::string>& args,
                std::unique_ptr<HeadlessHost> host) {
  ScopedCwd cwd(dir);
  GameRun run(std::move(host), args);
  run.midi = std::make_unique<MidiDriver>(run.game->console, std::string{});
  run.midi->install();
  try {
    startupMain(*run.game);
  } catch (const ProgramExit& e) {
    run.status = e.status;
  } catch (const ScriptEnded&) {
    // Running out of keys counts as success unless the program was waiting in an error report. If
    // startupMain simply returns, status stays -1.
    run.status = run.game->console.inErrorReportWait() ? 1 : 0;
  }
  run.game->console.closeWorldFile();
  return run;
}

// Without the speaker this gives "x{Enter} kcnn "; the space after {Enter} is the title key.
std::string startKeys(bool speaker) {
  // MIDI prompt, title key, then the configuration: keyboard, colour, no
  // music, speaker or not, and the last key.
  return std::string("x{Enter}") + " " + "kcn" + (speaker ? "y" : "n") + " ";
}

}  // namespace qor::test
