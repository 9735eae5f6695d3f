// The walk of a world with the game's stepping rules (reach.h).
#include "reach.h"

#include "world/rules.h"

#include <algorithm>
#include <deque>
#include <set>
#include <tuple>

namespace qor::tool {

bool startCell(const WorldFile& world, int board, int& row, int& col) {
  return rules::winningStartCell([&](int r, int c) { return world.at(board, r, c).marker; }, row,
                                 col);
}

namespace {

class Walker {
 public:
  Walker(const WorldFile& world, bool northOnly) : m_(world), northOnly_(northOnly) {
    for (int b = 1; b <= 2; ++b)
      for (int r = 1; r <= kBoardRows; ++r)
        for (int c = 1; c <= kBoardCols; ++c)
          if (world.at(b, r, c).glyph == kDoorGlyph)
            ++keyCap_[static_cast<size_t>(keySlot(loadedBg(world.at(b, r, c).bg)))];
    for (int& k : keyCap_) ++k;  // one more than can ever be used
  }

  Reach run() {
    int row = 1, col = 1;
    startCell(m_, 1, row, col);  // none: the game starts the player at row 1, column 1
    out_.startRow = row;
    out_.startCol = col;
    enter(1, row, col);
    for (bool progress = true; progress;) {
      progress = false;
      while (!pending_.empty()) {
        const auto [b, r, c] = pending_.front();
        pending_.pop_front();
        arrive(b, r, c);
        progress = true;
      }
      for (int b = 1; b <= 2; ++b)
        if (out_.boardReached[static_cast<size_t>(b)] && walkBoard(b)) progress = true;
      if (!pending_.empty()) progress = true;
    }
    return out_;
  }

 private:
  CellRecord& cell(int b, int r, int c) { return m_.at(b, r, c); }

  void empty(int b, int r, int c) {
    CellRecord& x = cell(b, r, c);
    if (x == CellRecord{}) return;
    x = CellRecord{};
    out_.taken[static_cast<size_t>(b)].set(boardSlot(r, c));
    changed_ = true;
  }

  // Keys are counted, not held as the game's flags: the walk lets the
  // player take each key when it is needed. Only a count higher than ever
  // before is progress, so a key won and spent at every crossing ends.
  void gainKey(int slot) {
    const size_t i = static_cast<size_t>(slot);
    int& k = keys_[i];
    if (slot == 0 || k >= keyCap_[i]) return;
    ++k;
    if (k > keyHigh_[i]) {
      keyHigh_[i] = k;
      changed_ = true;
    }
  }

  // The pick-up and door tests of a tick, on the cell shown at (r, c) of
  // board `shown` while the board in play is `inPlay` (they differ only in
  // a north or south crossing). False when the step is refused.
  bool tick(int shown, int inPlay, int r, int c) {
    const CellRecord& here = cell(inPlay, r, c);
    switch (rules::stepOnto(cell(shown, r, c).glyph)) {
      case rules::Step::item:
        empty(inPlay, r, c);
        return true;
      case rules::Step::key:
        gainKey(keySlot(loadedFg(here.fg)));
        empty(inPlay, r, c);
        return true;
      case rules::Step::door: {
        const int slot = keySlot(loadedBg(here.bg));
        int& k = keys_[static_cast<size_t>(slot)];
        if (slot == 0 || k == 0) return false;
        --k;
        empty(inPlay, r, c);
        return true;
      }
      case rules::Step::wall:
        return false;
      case rules::Step::walk:
        break;
    }
    return true;
  }

  // The board is drawn: the player stands on its start cell, or where the
  // crossing put them.
  void enter(int b, int r, int c) {
    startCell(m_, b, r, c);
    if (entries_.insert({b, r, c}).second) pending_.push_back({b, r, c});
  }

  // The tick right after a draw: the cell under the player is taken or
  // opened; a refused step leaves the player there all the same.
  void arrive(int b, int r, int c) {
    out_.boardReached[static_cast<size_t>(b)] = true;
    tick(b, b, r, c);
    stand(b, r, c);
  }

  bool stand(int b, int r, int c) {
    auto& s = out_.stood[static_cast<size_t>(b)];
    if (s.test(boardSlot(r, c))) return false;
    s.set(boardSlot(r, c));
    changed_ = true;
    return true;
  }

  void cross(int b, int r, int c, Edge edge) {
    if (m_.exits[edge] == 0) return;  // a closed edge keeps the player on the board
    if (northOnly_ && edge == kSouth) return;
    const rules::Landing landing = rules::crossingLanding(b, edge, r, c);
    const int to = landing.board, lr = landing.row, lc = landing.col;
    Crossing x{b, edge, r, c, to, lr, lc, cell(b, lr, lc).glyph, false};
    // The tests read the board being left, at the cell where the player
    // comes in; what they take empties that cell of the board entered.
    x.refused = !tick(b, to, lr, lc);
    if (to != b) out_.boardLeft[static_cast<size_t>(b)] = true;
    const auto key = std::make_tuple(b, static_cast<int>(edge), r, c);
    if (crossingsSeen_.insert(key).second) out_.crossings.push_back(x);
    if (x.refused)
      enter(to, r, c);
    else
      enter(to, lr, lc);
  }

  bool walkBoard(int b) {
    changed_ = false;
    std::deque<std::pair<int, int>> todo;
    for (int r = 1; r <= kBoardRows; ++r)
      for (int c = 1; c <= kBoardCols; ++c)
        if (out_.stood[static_cast<size_t>(b)].test(boardSlot(r, c))) todo.push_back({r, c});
    while (!todo.empty()) {
      const auto [r, c] = todo.front();
      todo.pop_front();
      static constexpr std::array<std::tuple<int, int, Edge>, 4> kSteps = {
          std::tuple{-1, 0, kNorth}, {1, 0, kSouth}, {0, 1, kEast}, {0, -1, kWest}};
      for (const auto& [dr, dc, edge] : kSteps) {
        const int nr = r + dr, nc = c + dc;
        if (nr < 1 || nr > kBoardRows || nc < 1 || nc > kBoardCols) {
          cross(b, r, c, edge);
          continue;
        }
        if (out_.stood[static_cast<size_t>(b)].test(boardSlot(nr, nc))) continue;
        if (!tick(b, b, nr, nc)) continue;
        stand(b, nr, nc);
        todo.push_back({nr, nc});
      }
    }
    return changed_;
  }

  WorldFile m_;
  Reach out_;
  std::array<int, 8> keys_{}, keyHigh_{}, keyCap_{};
  std::set<std::tuple<int, int, int>> entries_;
  std::deque<std::tuple<int, int, int>> pending_;
  std::set<std::tuple<int, int, int, int>> crossingsSeen_;
  bool changed_ = false;
  bool northOnly_ = false;
};

}  // namespace

Reach reachWorld(const WorldFile& world, bool northOnly) { return Walker(world, northOnly).run(); }

}  // namespace qor::tool
