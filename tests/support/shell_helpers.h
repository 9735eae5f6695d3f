#pragma once
// Helpers for the shell's tests: a Game on a headless host fed from a key
// script, checks of screen cells, and what the speaker was asked to play.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/headless_game.h"
#include "support/temp_dir.h"

namespace qor::test {

// The attribute byte of a foreground (16..31 blinking) on a background.
constexpr int attr(int fg, int bg) { return (bg % 8) * 16 + (fg % 16) + (fg >= 16 ? 128 : 0); }

// One game on a headless host whose keys come from `keys` (key-script
// notation: {Enter}, {Up}, {Bksp}, ...).
class ShellRig {
 public:
  explicit ShellRig(const std::string& keys = "", double clock = kNoon);

  HeadlessHost& host() { return *rig_.host; }
  Game& game() { return *rig_.game; }
  GameState& state() { return rig_.game->state; }
  Console& console() { return rig_.game->console; }
  WorldMap& map() { return rig_.game->map; }
  const Page& screen() const { return rig_.game->console.screen().visible(); }
  Cell cell(int row, int col) const { return screen()[row - 1][col - 1]; }

  // Runs a routine of the game. Returns the exit status when the program
  // ended, nothing when the routine returned; a routine still waiting when
  // the script is used up stops there (`waiting()` tells).
  std::optional<int> run(const std::function<void(Game&)>& routine);
  bool waiting() const { return waiting_; }

  // Lets virtual time pass so queued sound plays out.
  void settle(double seconds = 0.6);

  // Clock ticks of tone the speaker sounded.
  double toneTicks() const;

 private:
  HeadlessGame rig_;
  long long loudFrames_ = 0;
  bool waiting_ = false;
};

// Checks that `text` stands at (row, col) with every cell in `attribute`.
// A code 0 in `text` also accepts a blank (both show as blank).
::testing::AssertionResult textAt(const Page& page, int row, int col, std::string_view text,
                                  int attribute);

// Rows of one character code in a colour, as for a rule or blank area.
std::string repeat(int n, int code);

// Whether this process holds a file descriptor open on `file`.
bool fileIsOpen(const std::filesystem::path& file);

}  // namespace qor::test
