// The rules check: what play does to each cell, worked out from the game's
// rules for drawing, stepping, taking and crossing (reach.h walks them).
#include "rules.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "console/cp437.h"
#include "reach.h"
#include "world/rules.h"

namespace qor::tool {

namespace {

// Indexed by board number: 0 stands for no single board, so 3 - b names the other of the two
// boards (1 for 2, 2 for 1).
constexpr const char* kBoardWords[3] = {"", "north", "south"};
// Indexed by an Edge value, so the order must follow that enum. boardReach() also uses 1 and 0
// here directly for south and north.
constexpr const char* kEdgeWords[4] = {"north", "south", "east", "west"};

std::string num(int n) { return std::to_string(n); }

std::string plural(int n, const char* one, const char* many) {
  return num(n) + " " + (n == 1 ? one : many);
}

std::string place(int row, int col) { return "row " + num(row) + ", column " + num(col); }

std::string slotText(int slot) { return rules::slotName(slot); }

// What a glyph is to the game, in a few words.
std::string thing(int glyph) {
  // The article is part of each phrase: crossings() cuts the first two characters to turn "a gem"
  // into "gem", and treats ammunition apart because it has no article. A new item worded with "an"
  // would break that cut.
  switch (glyph) {
    case kHeartGlyph:
      return "a heart";
    case kGemGlyph:
      return "a gem";
    case kTorchGlyph:
      return "a torch";
    case kAmmoGlyph:
      return "ammunition";
    case kKeyGlyph:
      return "a key";
    case kDoorGlyph:
      return "a door";
    case kSolidWallGlyph:
    case kShadeWallGlyph:
    case kSpadeWallGlyph:
      return "a wall";
    default:
      return "code " + num(glyph);
  }
}

// Doors count as pick-ups because opening one empties its cell, just as taking an item or key
// does. Asking rules::stepOnto() keeps this test in line with the walk, which decides its steps by
// the same call.
bool isPickUp(int glyph) {
  const rules::Step step = rules::stepOnto(glyph);
  return step == rules::Step::item || step == rules::Step::key || step == rules::Step::door;
}

bool isControl(int code) { return textControl(code) != TextControl::none; }

// "2 to 5, 9, 12 to 13"
std::string ranges(std::vector<int> v) {
  // Works on its own sorted copy, so callers may pass values in any order. They must be distinct:
  // a repeated value ends its run, and 2, 2, 3 would come out as "2, 2 to 3".
  std::sort(v.begin(), v.end());
  std::string out;
  for (size_t i = 0; i < v.size();) {
    // j ends on the last value of the run that starts at i. For 2, 3, 4, 5, 9 the first pass stops
    // at 5 and writes "2 to 5"; the next has j == i and writes 9 alone.
    size_t j = i;
    while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
    out += (out.empty() ? "" : ", ") + num(v[i]);
    if (j > i) out += " to " + num(v[j]);
    i = j + 1;
  }
  return out;
}

// Gathers the findings for one world. The constructor walks the world once, and run() then
// compares two views of it: at() gives the cells as the author wrote them, while stood() and
// taken() give the result of the walk, which emptied cells in a copy of its own. So a key that was
// taken still has its key glyph in at(). The rule methods share out_ and report through add();
// they read nothing from one another's findings, so their order matters just for findings that
// sort as equal.
class Checker {
 public:
  // crossingTested_ is keyed by the board being left, not the one entered, because a crossing
  // reads its glyph from the board still shown. reachRules() looks cells up in it, so it has to be
  // filled before run().
  explicit Checker(const WorldFile& w) : w_(w), reach_(reachWorld(w)) {
    // What a crossing takes or meets is told by the crossing's findings.
    for (const Crossing& x : reach_.crossings)
      if (x.toBoard != x.fromBoard && isPickUp(x.landGlyph))
        crossingTested_.insert({x.fromBoard, x.landRow, x.landCol});
  }

  // Serves one call for each Checker: out_ is not cleared here, so a second call would add every
  // finding again.
  std::vector<Finding> run() {
    for (int b = 1; b <= 2; ++b) {
      startCells(b);
      for (int r = 1; r <= kBoardRows; ++r)
        for (int c = 1; c <= kBoardCols; ++c) cellRules(b, r, c);
      boardReach(b);
      wallLookalikes(b);
    }
    crossings();
    keyFlags();
    // Zero is the lowest value of board, row and column, so within a severity the findings on the
    // whole world come first, then for each board those without a cell, then the cells in row
    // order. The stable sort keeps findings on the same cell in the order they were added.
    std::stable_sort(out_.begin(), out_.end(), [](const Finding& a, const Finding& b) {
      return std::tie(a.severity, a.board, a.row, a.col) <
             std::tie(b.severity, b.board, b.row, b.col);
    });
    return out_;
  }

 private:
  // Board 0 means the finding belongs to no single board, and row and column 0 that it belongs to
  // no single cell. Finding::text() leaves such parts out and findingsJson() writes them as null.
  void add(Severity s, int b, int r, int c, std::string message) {
    out_.push_back(Finding{s, b, r, c, std::move(message)});
  }
  const CellRecord& at(int b, int r, int c) const { return w_.at(b, r, c); }
  bool stood(int b, int r, int c) const {
    return reach_.stood[static_cast<size_t>(b)].test(boardSlot(r, c));
  }
  // True when the walk emptied the cell, by a step, by the tick after a draw or by a crossing. A
  // crossing empties the landing cell according to what the other board shows, so a door can count
  // as taken without its own key being used.
  bool taken(int b, int r, int c) const {
    return reach_.taken[static_cast<size_t>(b)].test(boardSlot(r, c));
  }
  // The whole record is compared with a default CellRecord, the same state the walk gives a cell
  // it empties. A cell without a glyph but with another value set therefore still makes the board
  // count as used.
  bool boardEmpty(int b) const {
    for (int r = 1; r <= kBoardRows; ++r)
      for (int c = 1; c <= kBoardCols; ++c)
        if (!(at(b, r, c) == CellRecord{})) return false;
    return true;
  }

  void startCells(int b) {
    int sr = 0, sc = 0;
    // Everything below needs a start cell, hence the return. Without one the north board gets a
    // warning, as play begins there; on the south board it is a note, and an entirely empty south
    // board is passed over.
    if (!startCell(w_, b, sr, sc)) {
      if (b == 1)
        add(Severity::kWarning, 1, 0, 0,
            "the north board has no start cell (marker 1): the game starts the player at row 1, "
            "column 1");
      else if (!boardEmpty(2))
        add(Severity::kNote, 2, 0, 0,
            "the south board has no start cell: the player stays where a crossing brings them in");
      return;
    }
    // startCell() picks the last marker in row order. With markers at row 3, column 5 and row 10,
    // column 2, the second wins and the first gets this note.
    for (int r = 1; r <= kBoardRows; ++r)
      for (int c = 1; c <= kBoardCols; ++c)
        if (at(b, r, c).marker == 1 && (r != sr || c != sc))
          add(Severity::kNote, b, r, c,
              "this start cell is not used: the later one at " + place(sr, sc) + " wins");
    // The walk treats this cell the same way: arrive() runs the pick-up and door test on it right
    // after the draw, and emptying it resets the whole record, marker included.
    const CellRecord& s = at(b, sr, sc);
    const int g = s.glyph;
    if (isItemGlyph(g) || g == kKeyGlyph)
      add(Severity::kWarning, b, sr, sc,
          "the start cell holds " + thing(g) +
              ": it is taken as soon as the board is drawn, and the cell loses its start marker, "
              "so later draws of the board leave the player where they come in");
    else if (g == kDoorGlyph)
      add(Severity::kWarning, b, sr, sc,
          "the start cell is a door: when the board is drawn while its key is held, it opens, "
          "uses up the key and loses its start marker");
    // The player's look is the start cell's glyph; the codes that act when
    // written as text (bell, tab, line feed, home, clear, return) become a face.
    const int look = rules::playerLook(g);
    // At most one finding comes out of this chain. The scrolling code is tested before the other
    // cursor codes because it is the graver case, and the change to a face comes last, when the
    // look neither acts as a control nor reads as a pick-up.
    const TextControl lookControl = textControl(look);
    if (lookControl == TextControl::cursorDown)
      add(Severity::kWarning, b, sr, sc,
          "the player is drawn with code 31: every time it is drawn on row 23 the screen scrolls "
          "up a line");
    else if (lookControl != TextControl::none)
      add(Severity::kNote, b, sr, sc,
          "the player is drawn with code " + num(look) +
              ", which moves the cursor: the player shows no character of its own");
    else if (isPickUp(look))
      add(Severity::kWarning, b, sr, sc,
          "the player is drawn as " + thing(look) + " (code " + num(look) +
              "): every key that does not move the player is read as meeting " + thing(look) +
              " again");
    else if (look != g)
      add(Severity::kNote, b, sr, sc,
          "the start cell's code " + num(g) +
              " acts when written, so the player is drawn as a "
              "face (code " +
              num(kFaceGlyph) + ")");
  }

  void cellRules(int b, int r, int c) {
    const CellRecord& x = at(b, r, c);
    const int g = x.glyph;
    // The checks below use the loaded colours, not the stored bytes, because key slots and
    // visibility follow from what the game shows. The stored bytes matter just for the note when
    // the two differ.
    const int fg = loadedFg(x.fg);
    if (fg != x.fg || loadedBg(x.bg) != x.bg)
      add(Severity::kNote, b, r, c,
          "colour bytes " + num(x.fg) + "/" + num(x.bg) + " are shown as " + num(fg) + "/" +
              num(loadedBg(x.bg)));
    // Slot 0 is no slot: the walk's gainKey() returns at once for it, yet the cell is emptied all
    // the same, so the key is gone with nothing gained.
    if (g == kKeyGlyph && keySlot(fg) == 0)
      add(Severity::kWarning, b, r, c,
          "this key blinks (colour " + num(fg) + "): taking it fills no key slot");
    // The remainders are for the wording alone and bring the values into the range of the colour
    // names: a foreground of 20 is worded as colour 4. The test itself gets the full loaded
    // values.
    if (isPickUp(g) && rules::invisibleLook(fg, loadedBg(x.bg)))
      add(Severity::kWarning, b, r, c,
          thing(g) + " drawn " + rules::colourWords(fg % 16) + " on " +
              rules::colourWords(loadedBg(x.bg) % 8) + " is invisible in play");
    if (isControl(g)) controlRules(b, r, c, g, x.marker == 1);
    // Doors come along here too, as "taken" means opened for them. Whatever the walk emptied, also
    // through a crossing, needs no finding about reach.
    if (isPickUp(g) && !taken(b, r, c)) reachRules(b, r, c, g);
  }

  // Box lines, shades and blocks look like walls, and the player walks
  // through them: one note a board, at the first of them.
  void wallLookalikes(int b) {
    int n = 0, fr = 0, fc = 0;
    std::string glyphs;
    std::set<int> seen;
    for (int r = 1; r <= kBoardRows; ++r)
      for (int c = 1; c <= kBoardCols; ++c) {
        const int g = at(b, r, c).glyph;
        if (!rules::looksLikeWall(g)) continue;
        // n counts every such cell, and the first one in row order becomes the place of the
        // board's single note.
        if (n++ == 0) {
          fr = r;
          fc = c;
        }
        // The set is filled before its size is tested, so the sixth kind of glyph is still listed
        // and a seventh merely makes the message end in " ...". Each glyph brings a leading blank,
        // and substr(1) drops the first of them.
        if (seen.insert(g).second && seen.size() <= 6)
          glyphs.append(" ").append(cp437ToUtf8(static_cast<uint8_t>(g)));
      }
    if (n == 0) return;
    add(Severity::kNote, b, fr, fc,
        "the player walks through " +
            (n == 1 ? std::string("this cell that looks like a wall")
                    : num(n) + " cells that look like walls") +
            " (" + glyphs.substr(1) + (seen.size() > 6 ? " ..." : "") +
            "); only \u2588 \u2593 and \u2660 (codes 219, 178, 6) stop the player");
  }

  // A control code acts instead of showing: when the board is drawn, and
  // when the player leaves the cell (the game writes the cell again as a
  // line), also when a key that does not move the player redraws it. A
  // start cell is not written again when left.
  void controlRules(int b, int r, int c, int g, bool start) {
    const std::string code = "code " + num(g);
    const rules::LeftCell left = rules::leavingCell(g, r);
    // From here on each case returns, so a control cell gets exactly one finding. The clear screen
    // case leads because its effect covers the whole board.
    if (left.control == TextControl::clearScreen) {
      add(Severity::kWarning, b, r, c,
          code +
              std::string(" clears the screen when the board is drawn (the cells before it "
                          "and the sidebar are lost, and walls among them stop nobody)") +
              (start ? ""
                     : " and again each time the player leaves it, after which the player "
                       "walks through every wall until the board is drawn again"));
      return;
    }
    if (left.control == TextControl::bell) {
      add(Severity::kWarning, b, r, c,
          code + (start ? std::string(" rings the bell at every draw of the board, even with the "
                                      "speaker off")
                        : std::string(" rings the bell at every draw of the board and each time "
                                      "the player leaves it, even with the speaker off")));
      return;
    }
    if (left.control == TextControl::tab) {
      // Tab stops lie eight columns apart. Column 5 gives (4 / 8 + 1) * 8 = 8, column 8 gives 8 as
      // well and blanks just itself, and column 9 gives 16.
      const int stop = ((c - 1) / 8 + 1) * 8;  // the column before the next tab stop
      if (start) {
        add(Severity::kNote, b, r, c,
            code + " shows no character; drawing it writes blanks up to column " + num(stop));
        return;
      }
      std::vector<int> lost;
      // Starts after the tab's own cell and stops at the board's edge, because the tab stop may
      // lie in the sidebar, where at() has no cell. Walls and pick-ups are the glyphs collected,
      // since blanking anything else does not change how the player steps there.
      for (int k = c + 1; k <= std::min(stop, kBoardCols); ++k) {
        const int h = at(b, r, k).glyph;
        if (isWallGlyph(h) || isPickUp(h)) lost.push_back(k);
      }
      std::string m = code + " blanks " +
                      (stop > c ? "columns " + num(c) + " to " + num(stop) : "column " + num(c)) +
                      " of this row when the player leaves it";
      if (stop > kBoardCols)
        m += " (sidebar columns " + num(kBoardCols + 1) + " to " + num(stop) + " included)";
      if (!lost.empty())
        m += "; the player then walks through what stood at column" +
             std::string(lost.size() > 1 ? "s " : " ") + ranges(lost) +
             " until the board is drawn again";
      add(Severity::kWarning, b, r, c, m);
      return;
    }
    // A start cell is left out because it is not written again when the player leaves it; with a
    // scrolling code it falls through to the plain note below.
    if (left.scrolls && !start) {
      add(Severity::kWarning, b, r, c,
          code +
              " scrolls the screen when the player leaves it: the sidebar's top row goes and "
              "every wall acts one row higher than drawn until the board is drawn again");
      return;
    }
    add(Severity::kNote, b, r, c,
        code + " shows no character: the cell keeps what the screen showed there before");
  }

  void reachRules(int b, int r, int c, int g) {
    // Steps go in four directions, so these neighbours are the cells from which the player could
    // step here. An item or key beside a reached cell would have been taken by the walk. Among the
    // pick-ups that get this far, then, a door is the one kind that can be near and still
    // untouched, because its step is refused without a key.
    bool near = false;
    for (const auto& [dr, dc] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int nr = r + dr, nc = c + dc;
      if (nr >= 1 && nr <= kBoardRows && nc >= 1 && nc <= kBoardCols && stood(b, nr, nc))
        near = true;
    }
    // A crossing tests this cell (its findings say what it takes or
    // meets): the player gets to it that way.
    if (!near && crossingTested_.count({b, r, c})) return;
    if (g == kDoorGlyph) {
      const int slot = keySlot(loadedBg(at(b, r, c).bg));
      if (!near) {
        add(Severity::kError, b, r, c,
            "the player can never get to this door (" + slotText(slot) + ")");
        return;
      }
      // Keys of the slot the walk took were spent on other doors of it:
      // which door stays locked depends on the order of play.
      int keys = 0, takenKeys = 0;
      // Both boards are searched because keys are held by slot, whatever board they came from.
      // With two doors and one reachable key of a slot, the walk opens the first door it meets and
      // the other arrives here with takenKeys 1. Keys that exist but were not taken give the
      // second message, and no keys at all the third.
      for (int kb = 1; kb <= 2; ++kb)
        for (int kr = 1; kr <= kBoardRows; ++kr)
          for (int kc = 1; kc <= kBoardCols; ++kc)
            if (at(kb, kr, kc).glyph == kKeyGlyph && keySlot(loadedFg(at(kb, kr, kc).fg)) == slot) {
              ++keys;
              takenKeys += taken(kb, kr, kc);
            }
      if (takenKeys > 0)
        add(Severity::kError, b, r, c,
            "depending on the order of play, this door or another of " + slotText(slot) +
                " stays locked: " + plural(takenKeys, "key", "keys") +
                " of that slot can be had, each opens one door");
      else if (keys > 0)
        add(Severity::kError, b, r, c,
            "this door stays locked: the player can get to no key of " + slotText(slot));
      else
        add(Severity::kError, b, r, c,
            "this door stays locked: no key of " + slotText(slot) + " is on either board");
      return;
    }
    add(Severity::kWarning, b, r, c, "the player can never get to " + thing(g) + " here");
  }

  void boardReach(int b) {
    const size_t i = static_cast<size_t>(b);
    if (!reach_.boardReached[i]) {
      // An empty board that cannot be reached holds nothing to miss, so it is not reported.
      if (boardEmpty(b)) return;
      std::string why;
      const bool edgeOpen = w_.exits[b == 2 ? kSouth : kNorth] != 0;
      why = edgeOpen ? "no cell next to the open " + std::string(kEdgeWords[b == 2 ? 1 : 0]) +
                           " edge of the " + kBoardWords[3 - b] + " board can be reached"
                     : "the " + std::string(kEdgeWords[b == 2 ? 1 : 0]) + " edge is closed";
      add(Severity::kError, b, 0, 0,
          "the player can never reach the " + std::string(kBoardWords[b]) + " board (" + why + ")");
      return;
    }
    // Goes on only for a south board that was reached and not left, and only if the north board
    // has something on it to go back for.
    if (b != 2 || reach_.boardLeft[i] || boardEmpty(1)) return;
    // A one-way trip: an error when the north board holds something that
    // can be had only after a visit to the south board.
    const Reach before = reachWorld(w_, true);
    // Looks for a pick-up that the full walk took and the walk kept to the north board did not. A
    // north door whose only key lies on the south board is such a case: the full walk keeps every
    // reached cell open to the player, so it fetches the key and opens the door, though in play
    // there is no way back. The first one found is enough for the error.
    for (int r = 1; r <= kBoardRows; ++r)
      for (int c = 1; c <= kBoardCols; ++c)
        if (isPickUp(at(1, r, c).glyph) && taken(1, r, c) &&
            !before.taken[1].test(boardSlot(r, c))) {
          add(Severity::kError, 2, 0, 0,
              "once on the south board the player can never leave it, but " +
                  thing(at(1, r, c).glyph) + " of the north board at " + place(r, c) +
                  " needs a visit there first");
          return;
        }
    add(Severity::kWarning, 2, 0, 0,
        "once on the south board the player can never leave it for the north board");
  }

  // The game holds one key a slot: a key taken while that slot is held is
  // lost, so a player must use each key before taking the next of its slot.
  void keyFlags() {
    // Index 0 collects the keys that fill no slot, which is why the report below starts at 1;
    // cellRules() warns about those. The count covers every key written on either board, reached
    // or not.
    std::array<int, 8> keys{};
    for (int b = 1; b <= 2; ++b)
      for (int r = 1; r <= kBoardRows; ++r)
        for (int c = 1; c <= kBoardCols; ++c)
          if (at(b, r, c).glyph == kKeyGlyph)
            ++keys[static_cast<size_t>(keySlot(loadedFg(at(b, r, c).fg)))];
    for (int s = 1; s <= 7; ++s)
      if (keys[static_cast<size_t>(s)] > 1)
        add(Severity::kNote, 0, 0, 0,
            num(keys[static_cast<size_t>(s)]) + " keys of " + slotText(s) +
                ": the player holds one key a slot, so a key taken while one is held is lost");
  }

  // What the crossings the walk made do that an author would not guess.
  void crossings() {
    // Crossings that meet a wall or lead back onto the same board are grouped by board left and
    // edge, so that a long edge gives one finding instead of one for each cell. The pointers refer
    // to elements of reach_.crossings, which must not change while they are in use.
    std::map<std::pair<int, int>, std::vector<const Crossing*>> walls, sameBoard;
    for (const Crossing& x : reach_.crossings) {
      const std::string edge = kEdgeWords[x.edge];
      const std::string along = (x.edge == kNorth || x.edge == kSouth)
                                    ? "at column " + num(x.fromCol)
                                    : "at row " + num(x.fromRow);
      if (x.toBoard == x.fromBoard) {
        int sr, sc;
        // Without a start cell the draw leaves the player where the crossing put them, so just
        // boards that have one are recorded.
        if (startCell(w_, x.fromBoard, sr, sc)) sameBoard[{x.fromBoard, x.edge}].push_back(&x);
        continue;
      }
      const int lr = x.landRow, lc = x.landCol, g = x.landGlyph;
      const std::string other = std::string(kBoardWords[x.toBoard]) + " board";
      const std::string cross = "crossing the " + edge + " edge " + along;
      // Two cells matter in a crossing: g is the glyph the board being left showed at the landing
      // cell when the walk crossed, and land is the cell at the same place on the board entered,
      // as written in the world.
      const CellRecord& land = at(x.toBoard, lr, lc);
      // The item comes back at each crossing because the glyph is read from the board being left
      // while the emptying is done on the board entered, so its own cell stays as it was.
      if (isItemGlyph(g)) {
        add(Severity::kWarning, x.fromBoard, lr, lc,
            cross + " is tested against this " +
                (g == kAmmoGlyph ? std::string("ammunition") : thing(g).substr(2)) +
                ": it is taken again at every crossing, and " + place(lr, lc) + " of the " + other +
                " is emptied");
      } else if (g == kKeyGlyph) {
        // The slot comes from the colour of the cell entered, not from the key's own colour: the
        // walk's tick() reads the glyph from one board and the colours from the other. The door
        // case below does the same with the background.
        const int slot = keySlot(loadedFg(land.fg));
        add(Severity::kWarning, x.fromBoard, lr, lc,
            cross + " takes this key with the colour of " + place(lr, lc) + " of the " + other +
                (slot ? ", which gives " + slotText(slot) : std::string(", which gives no slot")) +
                (land == CellRecord{} ? " (that cell is empty)" : "") + ", and empties that cell");
      } else if (g == kDoorGlyph) {
        const int slot = keySlot(loadedBg(land.bg));
        add(Severity::kWarning, x.fromBoard, lr, lc,
            cross + " meets this door with the colour of " + place(lr, lc) + " of the " + other +
                ": it needs a key of " + slotText(slot) +
                " and, opened, empties that cell; locked, the board changes all the same");
      } else if (isWallGlyph(g)) {
        walls[{x.fromBoard, x.edge}].push_back(&x);
      }
      // A second finding for the same crossing, placed on the board entered, where the author
      // would see something vanish. A refused step, such as a door met without its key, empties
      // nothing and is left out.
      if (isPickUp(g) && !(land == CellRecord{}) && !x.refused)
        add(Severity::kWarning, x.toBoard, lr, lc,
            thing(land.glyph) + " here disappears when the player crosses the " + edge +
                " edge of the " + kBoardWords[x.fromBoard] + " board " + along +
                ": the crossing takes what that board shows at " + place(lr, lc) +
                " and empties this cell");
    }
    for (const auto& [key, list] : walls) {
      const auto [from, edgeIndex] = key;
      const Crossing& first = *list.front();
      std::vector<int> along;
      // The test relies on north and south coming before east and west in Edge. ranges() sorts, so
      // the order in which the walk made the crossings does not show in the text, but the finding
      // is placed at the first one it made.
      for (const Crossing* x : list) along.push_back(edgeIndex <= kSouth ? x->fromCol : x->fromRow);
      int sr, sc;
      const bool start = startCell(w_, first.toBoard, sr, sc);
      // A refused step still changes the board. With a start cell there the player ends up on it
      // as after any draw, hence a note; without one they keep the row and column they left, which
      // is the stranger outcome and a warning.
      add(start ? Severity::kNote : Severity::kWarning, from, first.fromRow, first.fromCol,
          "crossing the " + std::string(kEdgeWords[edgeIndex]) + " edge at column" +
              (along.size() > 1 ? "s " : " ") + ranges(along) + " meets this board's wall at row " +
              num(first.landRow) +
              ": the step is refused but the board still changes, and the player comes into the " +
              kBoardWords[first.toBoard] + " board " +
              (start ? "on its start cell at " + place(sr, sc)
                     : "at the same row and column they left"));
    }
    for (const auto& [key, list] : sameBoard) {
      const auto [b, edgeIndex] = key;
      int sr = 0, sc = 0;
      // The result needs no test, as crossings of a board without a start cell were not put into
      // this map.
      startCell(w_, b, sr, sc);
      const Crossing& first = *list.front();
      add(Severity::kWarning, b, first.fromRow, first.fromCol,
          "crossing the " + std::string(kEdgeWords[edgeIndex]) + " edge leads back onto the " +
              kBoardWords[b] + " board, and drawing it puts the player on its start cell at " +
              place(sr, sc));
    }
  }

  // Held by reference, so the world must outlive the checker; findRules() uses the checker up
  // within one expression.
  const WorldFile& w_;
  Reach reach_;
  std::set<std::tuple<int, int, int>> crossingTested_;  // board, row, column
  std::vector<Finding> out_;
};

}  // namespace

std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(ch));
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

const char* severityName(Severity s) {
  switch (s) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    default:
      return "note";
  }
}

// Row 3, column 5 of board 1 gives "north board, row 3, column 5: " and the message; a finding
// without a board gives the message alone. The comma before the row counts on a board name
// standing in front of it, so a row should come with a board.
std::string Finding::text() const {
  std::string where;
  if (board != 0) where = std::string(kBoardWords[board]) + " board";
  if (row != 0) where += ", " + place(row, col);
  return where.empty() ? message : where + ": " + message;
}

std::vector<Finding> findRules(const WorldFile& world) { return Checker(world).run(); }

std::string findingsJson(const std::vector<Finding>& findings) {
  std::string out = "[";
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    // Rows and columns count from 1, so 0 is free to mean that there is none.
    auto orNull = [](int v) { return v == 0 ? std::string("null") : num(v); };
    out += std::string(i ? ",\n  " : "\n  ") + "{\"severity\": \"" + severityName(f.severity) +
           "\", \"board\": " +
           (f.board ? "\"" + std::string(kBoardWords[f.board]) + "\"" : std::string("null")) +
           ", \"row\": " + orNull(f.row) + ", \"column\": " + orNull(f.col) +
           ", \"message\": " + jsonText(f.message) + ", \"text\": " + jsonText(f.text()) + "}";
  }
  // The separator is written before each entry but the first, so no comma trails, and an empty
  // list comes out as "[]" on one line.
  return out + (findings.empty() ? "]" : "\n]");
}

}  // namespace qor::tool
