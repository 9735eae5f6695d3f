#pragma once
// A game on the headless host with boards laid out from a few lines of text,
// for the tests of movement, pick-ups and the shot. The map is filled in
// place (no world file), so the first draw loads nothing.
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/headless_game.h"

namespace qor::test {

// The key texts of the arrow keys.
inline const std::string kUp("\0H", 2), kDown("\0P", 2), kLeft("\0K", 2), kRight("\0M", 2);

// A headless host that notes, each time the picture is shown, where the shot
// (code 248) stands on it.
class PlayHost : public HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;
  void present(const TextScreen& screen, const DisplayState& display) override;
  std::vector<std::pair<int, int>> shotSeen;  // (row, column), in order
};

class PlayRig {
 public:
  // `keys` is a key script for the runs of the main loop; the default only
  // lets virtual time pass so that shots can fly.
  explicit PlayRig(const std::string& keys = "{wait 600}", double clock = kNoon);

  Game& g() { return *rig_.game; }
  GameState& s() { return rig_.game->state; }
  PlayHost& host() { return static_cast<PlayHost&>(*rig_.host); }

  // Lays out rows from row 1, column 1 of a board (1 north, 2 south):
  //   ' ' empty cell (all 0)      '.' a space on blue        '@' start cell
  //   '#' 219  '%' 178  '^' 6 walls   '~' 177 breakable       'x' the letter X
  //   'h' heart  'g' gem  't' torch  'a' ammunition  'k' yellow key  'D' yellow door
  void board(int number, std::initializer_list<std::string> rows);
  void put(int board, int row, int col, int glyph, int fg, int bg, int marker = 0);
  void exits(int north, int south, int east, int west);
  // Puts the player, a white face on black, at a cell; on boards without a
  // start cell the draws keep that position.
  void place(int row, int col);

  // The main loop's outer level: screen cleared, sidebar, status, board, and
  // the tick after the draw.
  void draw();
  // One key through the main loop's dispatch; the board is drawn again when
  // the tick asked for it.
  void press(const std::string& key);
  // The main loop's shot test, pass after pass, until the shot is over.
  // Returns the number of passes.
  int fly();
  // Runs the whole main loop on the key script until the script is used up.
  void runMainLoop();

  size_t index(int board, int row, int col) const;
  // The world-map cell as {glyph, fg, bg, marker}.
  std::vector<float> mapCell(int board, int row, int col) const;
  bool mapCellEmpty(int board, int row, int col) const;
  // The visible page.
  const Page& page() const { return rig_.game->console.screen().visible(); }
  int code(int row, int col) const { return page()[row - 1][col - 1].ch; }
  int attr(int row, int col) const { return page()[row - 1][col - 1].attr; }
  // A sidebar value as written (e.g. " 150 " for health 150).
  std::string text(int row, int col, int length) const;

  // The speaker's queue: the entries not yet played. No time passes while a
  // test presses keys, so a tune just queued stands there whole.
  std::vector<Speaker::Entry> queued() const;
  // Lets virtual time pass until the queue has played out.
  void drain();

 private:
  HeadlessGame rig_;  // on a PlayHost
};

// The queue entries that `tunes`, played one after the other on a speaker
// of their own, give: what the game's speaker holds when it played them.
std::vector<Speaker::Entry> entriesOf(std::initializer_list<const char*> tunes);

}  // namespace qor::test
