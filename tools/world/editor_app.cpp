// qor-world edit: the board editor, in a window or the terminal. The board is
// drawn by the game's own renderer and shown by the game's own host (the
// window where a desktop is, else the terminal), so it looks as in play;
// the tool panel stands where the sidebar is.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "console/cp437.h"
#include "console/keyboard.h"
#include "console/paths.h"
#include "console/text_controls.h"
#include "editor.h"
#include "editor_text.h"
#include "frontend/app/frontends.h"
#include "frontend/app/options.h"
#include "frontend/app/run.h"
#include "frontend/host/display_lost.h"
#include "frontend/host/headless/headless_host.h"
#include "frontend/host/host_mouse.h"
#include "frontend/media/input_file.h"
#include "frontend/media/output_file.h"
#include "frontend/media/raster.h"
#include "rescue.h"
#include "rules.h"
#include "share.h"
#include "shell/shell.h"
#include "tool.h"
#include "world/game.h"
#include "world/glyphs.h"
#include "world/rules.h"
#include "world/world.h"
#include "world/world_input.h"
#include "world/world_source.h"

namespace qor::tool {

namespace {

namespace fs = std::filesystem;

// The signals that end the editor against its will. The hosts' handlers go
// over these while a host runs and put these back when it shuts down; these
// only note the signal, so one that comes later (the kernel's SIGHUP after
// the shell's, a second Ctrl-C) waits until the rescue file is written.
std::atomic<int> gLateSignal{0};
constexpr int kRescueSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};

void onLateSignal(int sig) {
  int none = 0;
  gLateSignal.compare_exchange_strong(none, sig);
}

void holdLateSignals() {
  for (const int sig : kRescueSignals) {
    struct sigaction sa {};
    sa.sa_handler = onLateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

constexpr uint8_t kPanel = 0x17;      // light grey on blue
constexpr uint8_t kPanelHead = 0x1F;  // white on blue
constexpr uint8_t kPanelOff = 0x18;   // dark grey on blue
constexpr uint8_t kPanelError = 0x1C, kPanelWarning = 0x1E;
constexpr uint8_t kChart = 0x70;      // black on grey
constexpr uint8_t kChartHead = 0x07;  // grey on black: the chosen row and column

// The charts: 16 x 16 entries of three cells ([blank][glyph][blank], the
// blanks showing the background) from row kChartTop, column kChartLeft.
constexpr int kChartTop = 5, kChartLeft = 8;
constexpr int kChartLabels = kChartLeft + 16 * 3 + 1;  // the row labels

constexpr const char* kEdgeNames[4] = {"North", "South", "East", "West"};

uint8_t attrOf(const CellRecord& c) {
  const int fg = loadedFg(c.fg), bg = loadedBg(c.bg);
  return static_cast<uint8_t>(((bg % 8) << 4) | (fg % 16) | (fg >= 16 ? 0x80 : 0));
}

// UTF-8 text (the editor's own) to the screen's bytes; what has no glyph
// shows as "?".
std::string toCp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t c = n == 1 ? b : b & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k)
      c = (c << 6) | (i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) & 0x3Fu : 0u);
    const int code = unicodeToCp437(c);
    out += static_cast<char>(code < 0 ? '?' : code);
    i += n;
  }
  return out;
}

struct Canvas {
  Page page{};
  void cell(int row, int col, uint8_t ch, uint8_t attr) {
    if (row < 1 || row > kRows || col < 1 || col > kCols) return;
    page[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)] = Cell{ch, attr};
  }
  // Text (UTF-8) from (row, col), cut at `width` cells and padded to it.
  void text(int row, int col, std::string_view utf8, uint8_t attr, int width = -1) {
    const std::string bytes = toCp437(utf8);
    const int n = width < 0 ? static_cast<int>(bytes.size()) : width;
    for (int i = 0; i < n; ++i)
      cell(row, col + i,
           i < static_cast<int>(bytes.size()) ? static_cast<uint8_t>(bytes[static_cast<size_t>(i)])
                                              : uint8_t{32},
           attr);
  }
  void fill(int r1, int c1, int r2, int c2, uint8_t attr) {
    for (int r = r1; r <= r2; ++r)
      for (int c = c1; c <= c2; ++c) cell(r, c, 32, attr);
  }
  void invert(int row, int col) {
    if (row < 1 || row > kRows || col < 1 || col > kCols) return;
    Cell& c = page[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
    const int fg = c.attr & 7, bg = (c.attr >> 4) & 7;
    uint8_t a = static_cast<uint8_t>((fg << 4) | bg);
    if (fg == bg) a = 0x70;
    c.attr = a;
  }
};

// The game draws the board on a console of its own, as the main loop's outer
// level does at the start of play there.
class BoardPainter {
 public:
  BoardPainter() : host_(12 * 3600.0, KeyScript{}), game_(host_) {}

  Page draw(const WorldFile& world, int board) {
    Game& g = game_;
    GameState& s = g.state;
    g.console.screen() = TextScreen{};
    s = GameState{};
    setInitialState(s);
    storeWorld(world, s, g.map);
    s.worldLoadPending = 0;
    s.boardNumber = static_cast<float>(board);
    s.drawCursor = boardBase(s.boardNumber);
    drawBoardScreen(g);
    return g.console.screen().visible();
  }

 private:
  HeadlessHost host_;
  Game game_;
};

// The file a name typed for a world stands for: the file of that very name
// where there is one, else ".QOR" added where the game needs it, and a file
// of that name in another case (the one the game would find) in its place.
std::string worldPathFor(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0) return name;  // a file (or folder) of that very name
  const std::string path = withWorldExtension(name);
  const Resolved found = resolveCaseInsensitive(path);
  return found.exists ? found.path : path;
}

std::string sourcePathOf(const std::string& path) {
  std::string base = path;
  if (base.size() >= 4) {
    std::string ext = base.substr(base.size() - 4);
    for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (ext == ".QOR") base.resize(base.size() - 4);
  }
  return base + ".world";
}

// What the editor asks of its host beyond the Host: the mouse events it has
// read, and (in a window) whether closing it waits for the editor's answer.
struct EditorHostHooks {
  std::function<std::vector<HostMouse>()> mouse = [] { return std::vector<HostMouse>{}; };
  std::function<bool()> closeRequested = [] { return false; };
  std::function<void(bool)> closeAsRequest = [](bool) {};
  // Asks the host to draw the editor's cursor as a frame around its cell
  // (on) or as the game's cursor (off); false where it cannot, and the
  // editor then marks the cell itself.
  std::function<bool(bool)> frameCursor = [](bool) { return false; };
  // The work as it goes, for a host that keeps it (the page); unset: none.
  std::function<void(const std::string& bytes, const std::string& source, bool modified)> keepWork;
  bool playsSound = false;  // the host plays the console's sound itself (the page)
  // Puts text on the clipboard (the window's); false where it cannot.
  std::function<bool(const std::string&)> copyText = [](const std::string&) { return false; };
  // Asks the host to draw a line along the board's edge (the window).
  std::function<void(bool)> boardEdge = [](bool) {};
  // The rows the host shows: a terminal of 24 has no row 25.
  std::function<int()> rows = [] { return kRows; };
};

// What the file being edited is, and so how it is saved.
enum class FileKind { kWorld, kSource };

enum class Mode {
  kEdit,
  kRect,
  kLine,
  kCopy,
  kGlyphChart,
  kColourChart,
  kHelp,
  kAskQuit,
  kGlyphKey,
  kSaveAs,
  kAskReplace,  // save as onto another file: asked first
  kAskSource,   // --source onto a source the editor did not write
  kInventory,
  kDraw,      // moving paints
  kText,      // typing writes into the cells
  kFindings,  // the cell's findings in full
  kShare,     // the answers a share link carries
  kLink,      // the link shown
};

class EditorApp {
 public:
  // Any host that shows the screen and gives keys, with its hooks.
  // `options`: the settings the game's play from here starts with.
  EditorApp(std::string path, bool writeSource, FileKind kind, std::string sourceText,
            EditorDoc doc, Host& host, EditorHostHooks hooks, std::string message,
            const Options& options)
      : path_(std::move(path)),
        writeSource_(writeSource),
        kind_(kind),
        sourceText_(std::move(sourceText)),
        doc_(std::move(doc)),
        host_(host),
        hooks_(std::move(hooks)),
        message_(std::move(message)),
        options_(options) {
    rescues_ = findRescues(path_);
    if (!rescues_.empty())
      message_ = "Unsaved changes of an earlier session are in " + shownName(rescues_.front()) +
                 ": R opens them";
  }

  int run() {
    try {
      hooks_.closeAsRequest(true);
      hostFrames_ = hooks_.frameCursor(true);
      for (;;) {
        keepWork();
        render();
        // Room for a burst (a path pasted or typed ahead at a prompt): the
        // editor drops no key, unlike the game's 15-key buffer.
        KeyBuffer keys(4096);
        host_.pumpInput(keys);
        const std::vector<HostMouse> mouse = hooks_.mouse();
        const bool close = hooks_.closeRequested();
        if (keys.empty() && mouse.empty() && !close) {
          // The cursor the editor marks itself blinks: drawn again at
          // each change of its phase.
          const double t = host_.now();
          host_.waitUntil(hostFrames_ ? t + 5.0 : std::min(t + 5.0, nextCursorChange(t) + 1e-4));
          continue;
        }
        if (close) {
          // Closing the window is quitting: asked first when there are
          // unsaved changes.
          if (!doc_.modified()) break;
          message_.clear();
          mode_ = Mode::kAskQuit;
          continue;
        }
        for (const HostMouse& m : mouse) onMouse(m);
        while (auto k = keys.take()) {
          onKey(*k);
          if (quit_) break;
        }
        if (quit_) break;
      }
    } catch (const ProgramExit& e) {
      // A signal ends the editor: the terminal back first, then nothing of
      // the work is lost.
      host_.shutdown(false);
      rescue();
      return e.status;
    }
    host_.shutdown(false);
    // The share links made, for the terminal's own copy and paste.
    for (const std::string& link : links_) std::printf("%s\n", link.c_str());
    return 0;
  }

  // The work to the host that keeps it as it goes, each time it changes
  // (and once at the start: the page downloads it from there).
  void keepWork() {
    if (!hooks_.keepWork) return;
    std::string bytes = encodeWorldFile(doc_.world());
    if (bytes == keptWork_ && doc_.modified() == keptModified_) return;
    hooks_.keepWork(bytes, dumpWorldSource(doc_.world(), "written by qor-world edit"),
                    doc_.modified());
    keptWork_ = std::move(bytes);
    keptModified_ = doc_.modified();
  }

  // The unsaved work into a rescue file, with a line on standard error
  // that says where (nothing when all is saved).
  void rescue() {
    if (!doc_.modified()) return;
    std::string error;
    const std::string file = writeRescue(path_, encodeWorldFile(doc_.world()), error);
    if (!file.empty())
      std::fprintf(stderr,
                   "qor-world: the changes were not saved; they are in %s (qor-world edit %s "
                   "offers them, R opens them)\n",
                   file.c_str(), path_.c_str());
    else
      std::fprintf(stderr, "qor-world: the changes are lost: %s\n", error.c_str());
  }

 private:
  void changed() { findings_.reset(); }

  const std::vector<Finding>& findings() {
    if (!findings_) findings_ = findRules(doc_.world());
    return *findings_;
  }

  std::vector<const Finding*> findingsHere() {
    std::vector<const Finding*> out;
    for (const Finding& f : findings())
      if (f.board == doc_.board && f.row == doc_.row && f.col == doc_.col) out.push_back(&f);
    return out;
  }

  // ------------------------------------------------------------ drawing

  void render() {
    Canvas cv;
    if (glyphView_) {
      for (int r = 1; r <= kBoardRows; ++r)
        for (int c = 1; c <= kBoardCols; ++c) {
          const CellRecord& x = doc_.cellAt(r, c);
          cv.cell(r, c, x.glyph, attrOf(x));
        }
    } else {
      cv.page = painter_.draw(doc_.world(), doc_.board);
      for (int r = 24; r <= 25; ++r) cv.fill(r, 1, r, 80, 0x07);
    }
    if (mode_ == Mode::kRect || mode_ == Mode::kCopy) {
      for (int r = std::min(anchorRow_, doc_.row); r <= std::max(anchorRow_, doc_.row); ++r)
        for (int c = std::min(anchorCol_, doc_.col); c <= std::max(anchorCol_, doc_.col); ++c)
          cv.invert(r, c);
    } else if (mode_ == Mode::kLine) {
      for (const auto& [r, c] : lineCells(anchorRow_, anchorCol_, doc_.row, doc_.col))
        cv.invert(r, c);
    }
    panel(cv);
    statusLines(cv);
    DisplayState d;
    d.cursorVisible = true;
    d.cursorRow = doc_.row;
    d.cursorCol = doc_.col;
    if (mode_ == Mode::kGlyphChart) glyphChart(cv, d);
    if (mode_ == Mode::kColourChart) colourChart(cv, d);
    if (mode_ == Mode::kInventory) inventoryPanel(cv, d);
    if (mode_ == Mode::kShare) sharePanel(cv, d);
    if (mode_ == Mode::kFindings) {
      findingsScreen(cv);
      d.cursorVisible = false;
    }
    if (mode_ == Mode::kLink) {
      linkScreen(cv);
      d.cursorVisible = false;
    }
    if (mode_ == Mode::kHelp) {
      helpScreen(cv);
      d.cursorVisible = false;
    }
    if (d.cursorVisible && !hostFrames_) {
      // The terminal shows the cursor as the cell in other colours, in
      // both phases of its blink; its own cursor is not shown.
      d.cursorVisible = false;
      markCursor(cv, d.cursorRow, d.cursorCol);
    }
    // The board's edge shows where nothing of the editor lies over it.
    hooks_.boardEdge(!overlaid());
    TextScreen screen;
    screen.pages[0] = cv.page;
    host_.present(screen, d);
  }

  // A chart, a panel or a screen of its own lies over the board's edge.
  bool overlaid() const {
    switch (mode_) {
      case Mode::kGlyphChart:
      case Mode::kColourChart:
      case Mode::kHelp:
      case Mode::kInventory:
      case Mode::kShare:
      case Mode::kLink:
      case Mode::kFindings:
        return true;
      default:
        return false;
    }
  }

  void markCursor(Canvas& cv, int row, int col) {
    Cell& c = cv.page[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
    c.attr = terminalCursorAttr(c.attr, c.ch, cursorLitAt(host_.now()));
  }

  // Lines from `row` on, up to `last`; the next free row back.
  static int lines(Canvas& cv, int row, int last, const std::vector<std::string>& text,
                   uint8_t attr) {
    for (const std::string& line : text) {
      if (row > last) break;
      cv.text(row++, 61, line, attr, kPanelWidth);
    }
    return row;
  }

  // A cell's element, look and key or door in the panel from `row`.
  int cellSection(Canvas& cv, int row, int last, const std::string& title, const CellRecord& x) {
    const std::string what = elementWords(x);
    cv.text(row, 61, title, kPanelHead, kPanelWidth);
    cv.cell(row, 61 + static_cast<int>(title.size()) + 1, x.glyph, attrOf(x));
    // What it is beside the title, or below it where that is too narrow.
    const int room = kPanelWidth - static_cast<int>(title.size()) - 3;
    const bool beside = static_cast<int>(what.size()) <= room;
    if (!what.empty() && beside)
      cv.text(row, 61 + static_cast<int>(title.size()) + 3, what, kPanel, room);
    row = lines(cv, row + 1, last, cellLookLines(x), kPanel);
    if (!what.empty() && !beside) row = lines(cv, row, last, {what}, kPanel);
    if (const std::string hidden = visibilityWords(x); !hidden.empty())
      row = lines(cv, row, last, wrapWords(hidden, kPanelWidth), kPanelWarning);
    if (x.marker == 1 && x.glyph != kFaceGlyph)
      row = lines(cv, row, last, {"start cell"}, kPanel);
    else if (x.marker > 1)
      row = lines(cv, row, last, {"marker " + std::to_string(x.marker)}, kPanel);
    // The brush's section has room for a line of it, the cell's for three.
    bool warning = false;
    const std::string note = keyDoorNote(doc_.world(), x, warning, last - row < 2);
    if (note.empty() || row > last) return row;
    return lines(cv, row, last, fitLines(note, kPanelWidth, static_cast<size_t>(last - row + 1)),
                 warning ? kPanelWarning : kPanel);
  }

  void panel(Canvas& cv) {
    cv.fill(1, kBoardCols + 1, kBoardRows, 80, kPanel);
    cv.text(1, kBoardCols + 1, " QOR world editor", kPanelHead, 21);
    std::string name = fs::path(path_).filename().string();
    cv.text(2, 61, fitLines(name + (doc_.modified() ? " *" : ""), kPanelWidth, 1)[0], kPanel,
            kPanelWidth);
    cv.text(3, 61, std::string("Board: ") + (doc_.board == 1 ? "north (1)" : "south (2)"),
            kPanelHead, kPanelWidth);
    cv.text(4, 61, "Brushes: 1-9 0 @ -", kPanelOff, kPanelWidth);
    cellSection(cv, 5, 10, "Brush:", doc_.brush);

    std::string open;
    for (int e = 0; e < 4; ++e)
      if (doc_.world().exits[static_cast<size_t>(e)] != 0) open += std::string(" ") + "NSEW"[e];
    cv.text(11, 61, "Edges open:" + (open.empty() ? std::string(" none") : open), kPanel,
            kPanelWidth);
    cv.text(12, 61, "Row " + std::to_string(doc_.row) + ", column " + std::to_string(doc_.col),
            kPanelHead, kPanelWidth);
    int row = cellSection(cv, 13, 21, "Here:", doc_.here());

    for (const Finding* f : findingsHere()) {
      const uint8_t a = f->severity == Severity::kError     ? kPanelError
                        : f->severity == Severity::kWarning ? kPanelWarning
                                                            : kPanel;
      row = lines(
          cv, row, 21,
          wrapWords(std::string(severityName(f->severity)) + ": " + f->message, kPanelWidth), a);
    }
    int counts[3] = {0, 0, 0};
    for (const Finding& f : findings()) ++counts[static_cast<int>(f.severity)];
    cv.text(22, 61,
            std::to_string(counts[0]) + " err " + std::to_string(counts[1]) + " warn " +
                std::to_string(counts[2]) + " note",
            counts[0] ? kPanelError : kPanel, kPanelWidth);
    cv.text(23, 61, "h: keys  q: quit", kPanelOff, kPanelWidth);
  }

  void statusLines(Canvas& cv) {
    std::string h;
    switch (mode_) {
      case Mode::kRect:
        h = hint(Hint::kRect);
        break;
      case Mode::kLine:
        h = hint(Hint::kLine);
        break;
      case Mode::kCopy:
        h = hint(Hint::kCopy);
        break;
      case Mode::kGlyphChart:
        h = hint(Hint::kGlyphChart);
        break;
      case Mode::kColourChart:
        h = hint(doorChart() ? Hint::kDoorChart : Hint::kColourChart);
        break;
      case Mode::kAskQuit:
        h = hint(Hint::kAskQuit);
        break;
      case Mode::kGlyphKey:
        h = hint(Hint::kGlyphKey);
        break;
      case Mode::kSaveAs:
        h = "Save as: " + saveAsText_ + "_   (Enter saves, Esc cancels)";
        break;
      case Mode::kAskSource:
        h = fitLines(fs::path(sourcePathOf(path_)).filename().string(), 30, 1)[0] +
            " is not the editor's: y replaces it (kept as NAME~), n leaves it";
        break;
      case Mode::kAskReplace:
        h = fitLines(fs::path(replaceTarget_).filename().string(), 40, 1)[0] +
            (replaceIsWorld_ ? " exists: replace it? (y replaces, kept as NAME~; n keeps it)"
                             : " is not a world: replace it? (y replaces, n keeps it)");
        break;
      case Mode::kInventory:
        h = hint(Hint::kInventory);
        break;
      case Mode::kShare:
        h = hint(Hint::kShare);
        break;
      case Mode::kDraw:
        h = hint(Hint::kDraw);
        break;
      case Mode::kText:
        h = hint(Hint::kText);
        break;
      default:
        break;
    }
    std::string line1 = message_;
    const std::string hintText = h;
    if (line1.empty()) {
      // The cell's finding; one that does not fit (or more than one) is
      // shown whole by e.
      const auto here = findingsHere();
      if (!here.empty()) {
        line1 = std::string(severityName(here[0]->severity)) + ": " + here[0]->message;
        const size_t rows = hintText.empty() && hooks_.rows() >= kRows ? 2 : 1;
        if (here.size() > 1 || wrapWords(line1, kMessageWidth).size() > rows) {
          const std::string more =
              here.size() > 1 ? " (e: all " + std::to_string(here.size()) + ")" : " (e: whole)";
          auto fit = fitLines(line1, kMessageWidth, rows);
          std::string& last = fit.back();
          if (last.size() + more.size() > kMessageWidth) last.resize(kMessageWidth - more.size());
          last += more;
          line1.clear();
          for (const std::string& l : fit) line1 += (line1.empty() ? "" : " ") + l;
        }
      }
    }
    if (hooks_.rows() < kRows) {
      // A terminal of 24 rows: one message row, the hint where there is
      // one, else the message.
      const auto one = fitLines(hintText.empty() ? line1 : hintText, kMessageWidth, 1);
      cv.text(24, 1, one.empty() ? "" : one[0], hintText.empty() ? 0x07 : 0x0F, kMessageWidth);
      return;
    }
    const auto rows = fitLines(line1, kMessageWidth, hintText.empty() ? 2 : 1);
    cv.text(24, 1, rows.empty() ? "" : rows[0], 0x07, kMessageWidth);
    cv.text(25, 1, hintText.empty() ? (rows.size() > 1 ? rows[1] : "") : hintText,
            hintText.empty() ? 0x07 : 0x0F, kMessageWidth);
  }

  // The chart's box, its title and column numbers, the chosen column's in
  // other colours.
  void chartFrame(Canvas& cv, const std::string& title, int rows, int selCol) {
    cv.fill(kChartTop - 3, kChartLeft - 4, kChartTop + rows + 2, 80, kChart);
    cv.text(kChartTop - 3, kChartLeft - 3, title, kChart, 80 - kChartLeft + 3);
    for (int j = 0; j < 16; ++j) {
      const std::string n = std::to_string(j);
      cv.text(kChartTop - 1, kChartLeft + 3 * j + 2 - static_cast<int>(n.size()), n,
              j == selCol ? kChartHead : kChart);
    }
  }

  void chartEntry(Canvas& cv, int i, int j, uint8_t glyph, uint8_t attr) {
    const int r = kChartTop + i, c = kChartLeft + 3 * j;
    cv.cell(r, c, 32, attr);
    cv.cell(r, c + 1, glyph, attr);
    cv.cell(r, c + 2, 32, attr);
  }

  void glyphChart(Canvas& cv, DisplayState& d) {
    chartFrame(cv,
               "Glyph chart: code " + std::to_string(chartGlyph_) + " " +
                   cp437ToUtf8(static_cast<uint8_t>(chartGlyph_)) + "  (row + column)",
               16, chartGlyph_ % 16);
    // What the game makes of each code, by the entry's background: control
    // codes act instead of showing, walls stop the player, items, keys and
    // doors are taken or opened.
    for (int i = 0; i < 256; ++i) {
      const rules::Step step = rules::stepOnto(i);
      const uint8_t attr = textControl(i) != TextControl::none ? 0x4F
                           : step == rules::Step::wall         ? 0x1F
                           : step != rules::Step::walk         ? 0x2F
                                                               : 0x0F;
      chartEntry(cv, i / 16, i % 16, static_cast<uint8_t>(i), attr);
    }
    cv.text(kChartTop + 17, kChartLeft, " control code ", 0x4F);
    cv.text(kChartTop + 17, kChartLeft + 15, " wall ", 0x1F);
    cv.text(kChartTop + 17, kChartLeft + 22, " item, key, door ", 0x2F);
    cv.text(kChartTop + 17, kChartLeft + 40, "others are walked through", kChart);
    for (int i = 0; i < 16; ++i)
      cv.text(kChartTop + i, kChartLabels, std::to_string(i * 16),
              i == chartGlyph_ / 16 ? kChartHead : kChart);
    // The chosen entry's brackets go over its blanks.
    const int r = kChartTop + chartGlyph_ / 16, c = kChartLeft + 3 * (chartGlyph_ % 16);
    markBrackets(cv, r, c);
    d.cursorRow = r;
    d.cursorCol = c + 1;
  }

  // The chosen entry framed by a bracket on each side, over its blanks,
  // blinking with the cursor.
  void markBrackets(Canvas& cv, int r, int c) {
    const uint8_t mark = cursorLitAt(host_.now()) ? 0x0F : 0x70;
    cv.cell(r, c, 0x10, mark);      // ►
    cv.cell(r, c + 2, 0x11, mark);  // ◄
  }

  bool doorChart() const { return doc_.brush.glyph == kDoorGlyph; }

  void colourChart(Canvas& cv, DisplayState& d) {
    const uint8_t blink = chartBlink_ ? 0x80 : 0;
    if (doorChart()) {
      // A door's colour is its background; the chart shows the doors of
      // the sixteen colours with the key that opens each below it.
      const CellRecord door = withChartColour(doc_.brush, 0, chartBg_, chartBlink_);
      bool warning = false;
      const std::string note = keyDoorNote(doc_.world(), door, warning);
      chartFrame(cv, "Door colour " + std::to_string(chartBg_) + " " + colourWords(chartBg_), 4,
                 chartBg_);
      for (int j = 0; j < 16; ++j) {
        const CellRecord x = withChartColour(doc_.brush, 0, j, chartBlink_);
        chartEntry(cv, 0, j, x.glyph, attrOf(x));
        // The key, in the colour the sidebar shows it in.
        chartEntry(cv, 2, j, kKeyGlyph,
                   static_cast<uint8_t>(rules::slotColour(keySlot(j)) | (kChart & 0xF0)));
      }
      cv.text(kChartTop, kChartLabels, "door", kChart);
      cv.text(kChartTop + 2, kChartLabels, "its key", kChart);
      int row = kChartTop + 4;
      for (const std::string& line : fitLines(note, 60, 2))
        cv.text(row++, kChartLeft, line, warning ? 0x74 : kChart);
      markBrackets(cv, kChartTop, kChartLeft + 3 * chartBg_);
      d.cursorRow = kChartTop;
      d.cursorCol = kChartLeft + 3 * chartBg_ + 1;
      return;
    }
    std::string title = "Colours: fg " + std::to_string(chartFg_) + " " + colourWords(chartFg_) +
                        " across, bg " + std::to_string(chartBg_) + " " + colourWords(chartBg_) +
                        " down" + (chartBlink_ ? ", blinking" : "");
    chartFrame(cv, title, 16, chartFg_);
    // Each entry as the brush will look: its glyph (a full block where it
    // is blank) in that foreground on that background.
    const uint8_t glyph = doc_.brush.glyph == 0 || doc_.brush.glyph == 32 || doc_.brush.glyph == 255
                              ? uint8_t{kSolidWallGlyph}
                              : doc_.brush.glyph;
    for (int bg = 0; bg < 16; ++bg) {
      for (int fg = 0; fg < 16; ++fg)
        chartEntry(cv, bg, fg, glyph, static_cast<uint8_t>(((bg % 8) << 4) | fg | blink));
      const std::string label = bg < 8 ? std::to_string(bg) + " " + colourWords(bg)
                                       : std::to_string(bg) + " shows " + colourWords(bg % 8);
      cv.text(kChartTop + bg, kChartLabels, label, bg == chartBg_ ? kChartHead : kChart);
    }
    if (doc_.brush.glyph == kKeyGlyph) {
      bool warning = false;
      const CellRecord key = withChartColour(doc_.brush, chartFg_, chartBg_, chartBlink_);
      cv.text(kChartTop + 17, kChartLeft, keyDoorNote(doc_.world(), key, warning),
              warning ? 0x74 : kChart, 60);
    }
    const int r = kChartTop + chartBg_, c = kChartLeft + 3 * chartFg_;
    markBrackets(cv, r, c);
    d.cursorRow = r;
    d.cursorCol = c + 1;
  }

  // The panel of what play from here starts with, over the board.
  void inventoryPanel(Canvas& cv, DisplayState& d) {
    const int top = 4, left = 16;
    const PlayInventory& inv = editedInventory_;
    cv.fill(top - 1, left - 2, top + PlayInventory::kLines + 1, left + 27, kChart);
    cv.text(top - 1, left, "Play from here with", kChart);
    for (int i = 0; i < PlayInventory::kCounters; ++i)
      cv.text(top + 1 + i, left,
              std::string(PlayInventory::counterName(i)) + ": " +
                  std::to_string(inv.counters[static_cast<size_t>(i)]),
              kChart, 24);
    // The keys by their slots' names, each in the colour the sidebar
    // shows it in.
    for (int k = 0; k < 7; ++k) {
      const int r = top + 1 + PlayInventory::kCounters + k;
      std::string label = rules::slotName(k + 1) + ": ";
      label[0] = 'S';
      cv.text(r, left, label, kChart);
      const int at = left + static_cast<int>(label.size());
      if (inv.keys[static_cast<size_t>(k)])
        cv.cell(r, at, kKeyGlyph, static_cast<uint8_t>(0x10 | rules::slotColour(k + 1)));
      else
        cv.text(r, at, "-", kChart);
    }
    d.cursorRow = top + 1 + inventoryLine_;
    d.cursorCol = left - 1;
    cv.cell(d.cursorRow, left - 1, 16, kChart);  // the chosen line
  }

  void inventoryKey(const std::string& k) {
    PlayInventory& inv = editedInventory_;
    const bool counter = inventoryLine_ < PlayInventory::kCounters;
    int* value = counter ? &inv.counters[static_cast<size_t>(inventoryLine_)] : nullptr;
    auto keyHeld = [&]() -> bool& {
      return inv.keys[static_cast<size_t>(inventoryLine_ - PlayInventory::kCounters)];
    };
    if (k == "\x1b") {
      mode_ = Mode::kEdit;
    } else if (k == "\r" || k == "\n") {
      inventory_ = inv;
      mode_ = Mode::kEdit;
      playFromHere();
    } else if (isExt(k, scan::kUp)) {
      inventoryLine_ = (inventoryLine_ + PlayInventory::kLines - 1) % PlayInventory::kLines;
    } else if (isExt(k, scan::kDown) || k == "\t") {
      inventoryLine_ = (inventoryLine_ + 1) % PlayInventory::kLines;
    } else if (value && (isExt(k, scan::kLeft) || k == "-")) {
      *value = std::max(0, *value - 1);
    } else if (value && (isExt(k, scan::kRight) || k == "+")) {
      *value = std::min(PlayInventory::kLargest, *value + 1);
    } else if (value && k.size() == 1 && k[0] >= '0' && k[0] <= '9') {
      // Typed past the largest, the value stays the largest.
      *value = std::min(PlayInventory::kLargest, *value * 10 + (k[0] - '0'));
    } else if (value && k == "\b") {
      *value /= 10;
    } else if (!value && (k == " " || isExt(k, scan::kLeft) || isExt(k, scan::kRight))) {
      keyHeld() = !keyHeld();
    }
  }

  // The answers a share link gives ahead: each asked on the page, or given.
  static constexpr const char* kAnswerWords[3] = {"asked", "off", "on"};

  void sharePanel(Canvas& cv, DisplayState& d) {
    const int top = 6, left = 12;
    cv.fill(top - 1, left - 2, top + 6, left + 50, kChart);
    cv.text(top - 1, left, "Share link: a page that plays " + tool::pageWorldName(path_), kChart);
    const std::string tune = tunePath();
    cv.text(top + 1, left,
            std::string("MIDI music: ") + kAnswerWords[shareMusic_] +
                (shareMusic_ == 2
                     ? ", the tune " + (tune.empty() ? std::string("(no ") +
                                                           tool::pageWorldName(path_) + ".MID!)"
                                                     : fs::path(tune).filename().string())
                     : std::string()),
            kChart, 50);
    cv.text(top + 2, left, std::string("PC speaker: ") + kAnswerWords[shareSpeaker_], kChart, 50);
    cv.text(top + 4, left,
            options_.sharePage.empty() ? "Page: none (share-page = URL in the settings file)"
                                       : "Page: " + options_.sharePage,
            kChart, 50);
    d.cursorRow = top + 1 + shareLine_;
    d.cursorCol = left - 1;
    cv.cell(d.cursorRow, left - 1, 16, kChart);
  }

  // The tune beside the world: NAME.MID, as the game finds it; empty when
  // there is none.
  std::string tunePath() const {
    const std::string tune = tuneBeside(path_);
    std::error_code ec;
    return fs::is_regular_file(tune, ec) ? tune : std::string();
  }

  void shareKey(const std::string& k) {
    int& answer = shareLine_ == 0 ? shareMusic_ : shareSpeaker_;
    if (k == "\x1b") {
      mode_ = Mode::kEdit;
    } else if (isExt(k, scan::kUp) || isExt(k, scan::kDown) || k == "\t") {
      shareLine_ = 1 - shareLine_;
    } else if (isExt(k, scan::kRight) || k == " ") {
      answer = (answer + 1) % 3;
    } else if (isExt(k, scan::kLeft)) {
      answer = (answer + 2) % 3;
    } else if (k == "\r") {
      makeLink();
    }
  }

  // The link of the world as it is now (saved or not), shown on a screen
  // of its own, copied to the clipboard in a window and printed when the
  // editor ends.
  void makeLink() {
    ShareRequest request;
    request.page = options_.sharePage;
    request.name = tool::pageWorldName(path_);
    if (shareMusic_ != 0) request.music = shareMusic_ == 2;
    if (shareSpeaker_ != 0) request.speaker = shareSpeaker_ == 2;
    std::string error;
    if (request.music.value_or(false)) {
      const std::string tune = tunePath();
      if (tune.empty() || !readRegularFile(tune, kMaxSharedTune, "the tune", request.tune, error)) {
        mode_ = Mode::kEdit;
        message_ = tune.empty() ? "Music on needs its tune: " + request.name +
                                      ".MID beside the world (qor-world share --midi=FILE)"
                                : error;
        return;
      }
    }
    std::string link;
    if (!worldLink(encodeWorldFile(doc_.world()), request, link, error)) {
      mode_ = Mode::kEdit;
      message_ = error;
      return;
    }
    links_.push_back(link);
    copied_ = hooks_.copyText(link);
    mode_ = Mode::kLink;
  }

  // The findings at the cursor, each whole (or, at a cell without any,
  // the world's), as many as the screen holds.
  void findingsScreen(Canvas& cv) {
    cv.fill(1, 1, 25, 80, 0x07);
    std::vector<const Finding*> list = findingsHere();
    const bool here = !list.empty();
    if (!here)
      for (const Finding& f : findings()) list.push_back(&f);
    cv.text(1, 1,
            here ? "The check at row " + std::to_string(doc_.row) + ", column " +
                       std::to_string(doc_.col) + " (any key goes back)"
                 : "The check of the whole world (any key goes back)",
            0x0F, 80);
    int row = 3;
    for (const Finding* f : list) {
      const std::string text =
          std::string(severityName(f->severity)) + ": " + (here ? f->message : f->text());
      const uint8_t attr = f->severity == Severity::kError     ? 0x0C
                           : f->severity == Severity::kWarning ? 0x0E
                                                               : 0x07;
      for (const std::string& line : wrapWords(text, 80)) {
        if (row > 25) return;
        cv.text(row++, 1, line, attr, 80);
      }
      ++row;
    }
    if (list.empty()) cv.text(3, 1, message(Msg::kCheckFindsNothing), 0x07, 80);
  }

  void linkScreen(Canvas& cv) {
    const std::string& link = links_.back();
    cv.fill(1, 1, 25, 80, 0x07);
    cv.text(1, 1,
            "The share link of " + tool::pageWorldName(path_) + " (" + std::to_string(link.size()) +
                " characters)" + (copied_ ? ": on the clipboard" : ""),
            0x0F, 80);
    cv.text(2, 1,
            options_.sharePage.empty()
                ? "No page address: put share-page = URL in " + settingsPath().string()
                : "It is printed again when the editor ends. Any key goes back.",
            options_.sharePage.empty() ? 0x0E : 0x07, 80);
    int row = 4;
    for (size_t at = 0; at < link.size() && row <= 25; at += 80)
      cv.text(row++, 1, link.substr(at, 80), 0x07, 80);
  }

  void helpScreen(Canvas& cv) {
    cv.fill(1, 1, 25, 80, 0x07);
    int row = 1;
    // The keys alone: the command line is for --help.
    std::istringstream in("QOR world editor: its keys (any key goes back)\n" + editorKeys());
    for (std::string line; std::getline(in, line) && row <= 25; ++row)
      cv.text(row, 1, line, row == 1 ? 0x0F : 0x07, 80);
  }

  // ------------------------------------------------------------ input

  void onMouse(const HostMouse& m) {
    const bool onBoard = m.row >= 1 && m.row <= kBoardRows && m.col >= 1 && m.col <= kBoardCols;
    if (mode_ == Mode::kGlyphChart || mode_ == Mode::kColourChart) {
      if (m.kind != HostMouse::kPress) return;
      const int i = m.row - kChartTop, j = (m.col - kChartLeft) / 3;
      if (i < 0 || i > 15 || m.col < kChartLeft || j > 15) return;
      if (mode_ == Mode::kGlyphChart) {
        chartGlyph_ = i * 16 + j;
      } else if (doorChart()) {
        if (i != 0) return;
        chartBg_ = j;
      } else {
        chartBg_ = i;
        chartFg_ = j;
      }
      onKey(" ");
      return;
    }
    if (mode_ != Mode::kEdit) return;
    // A right button picks up (on its press or, where the terminal reports
    // only that, its release).
    if (m.button == 3 && m.kind != HostMouse::kMove) {
      if (!onBoard) return;
      doc_.moveTo(m.row, m.col);
      doc_.pick();
      message_ = message(Msg::kPicked);
      return;
    }
    if (m.kind == HostMouse::kPress && m.button == 1) {
      if (!onBoard) return;
      doc_.moveTo(m.row, m.col);
      doc_.placeAt(m.row, m.col);
      painting_ = true;
      changed();
      return;
    }
    if (!painting_) return;
    // A drag paints every cell it passes; where the terminal reports no
    // moves, the release paints the straight way from the last cell.
    const int r = std::clamp(m.row, 1, kBoardRows), c = std::clamp(m.col, 1, kBoardCols);
    if (r != doc_.row || c != doc_.col) {
      for (const auto& [lr, lc] : lineCells(doc_.row, doc_.col, r, c)) doc_.paintAt(lr, lc);
      doc_.moveTo(r, c);
      changed();
    }
    if (m.kind == HostMouse::kRelease) painting_ = false;
  }

  static bool isExt(const std::string& k, int scanCode) {
    return k.size() == 2 && k[0] == '\0' && static_cast<uint8_t>(k[1]) == scanCode;
  }

  // Arrows and the other moving keys; true when the key was one.
  bool moveKey(const std::string& k) {
    if (isExt(k, scan::kUp))
      doc_.move(-1, 0);
    else if (isExt(k, scan::kDown))
      doc_.move(1, 0);
    else if (isExt(k, scan::kLeft))
      doc_.move(0, -1);
    else if (isExt(k, scan::kRight))
      doc_.move(0, 1);
    else if (isExt(k, scan::kHome))
      doc_.moveTo(doc_.row, 1);
    else if (isExt(k, scan::kEnd))
      doc_.moveTo(doc_.row, kBoardCols);
    else if (isExt(k, scan::kPgUp))
      doc_.moveTo(1, doc_.col);
    else if (isExt(k, scan::kPgDn))
      doc_.moveTo(kBoardRows, doc_.col);
    else
      return false;
    return true;
  }

  void onKey(const std::string& k) {
    message_.clear();
    switch (mode_) {
      case Mode::kHelp:
        mode_ = Mode::kEdit;
        return;
      case Mode::kAskQuit:
        if (k == "s" || k == "S" || k == "y" || k == "Y") {
          mode_ = Mode::kEdit;
          if (save()) {
            quit_ = mode_ != Mode::kAskSource;
            quitAfterAsk_ = !quit_;
          }
        } else if (k == "n" || k == "N") {
          quit_ = true;
        } else if (k == "\x1b") {
          mode_ = Mode::kEdit;
        }
        return;
      case Mode::kSaveAs:
        saveAsKey(k);
        return;
      case Mode::kAskSource:
        if (k == "y" || k == "Y" || k == "n" || k == "N") {
          sourceAnswer_ = k == "y" || k == "Y" ? 1 : -1;
          mode_ = Mode::kEdit;
          saveBesideSource();
          if (quitAfterAsk_) quit_ = true;
        } else if (k == "\x1b") {
          mode_ = Mode::kEdit;
          quitAfterAsk_ = false;
        }
        return;
      case Mode::kAskReplace:
        if (k == "y" || k == "Y") {
          mode_ = Mode::kEdit;
          saveAs(replaceTarget_);
        } else if (k == "n" || k == "N" || k == "\x1b") {
          mode_ = Mode::kEdit;
          message_ = replaceTarget_ + " stays as it was; not saved";
        }
        return;
      case Mode::kGlyphKey:
        if (k.size() == 1) {
          doc_.brush.glyph = static_cast<uint8_t>(k[0]);
          message_ = message(Msg::kBrushGlyph, std::to_string(doc_.brush.glyph));
        }
        mode_ = Mode::kEdit;
        return;
      case Mode::kGlyphChart:
        chartKey(k);
        return;
      case Mode::kInventory:
        inventoryKey(k);
        return;
      case Mode::kShare:
        shareKey(k);
        return;
      case Mode::kLink:
      case Mode::kFindings:
        mode_ = Mode::kEdit;
        return;
      case Mode::kColourChart:
        chartKey(k);
        return;
      case Mode::kRect:
      case Mode::kLine:
      case Mode::kCopy:
        if (moveKey(k)) return;
        if (k == "\x1b") {
          mode_ = Mode::kEdit;
          return;
        }
        if (mode_ == Mode::kRect && (k == "o" || k == "O")) {
          doc_.outlineRect(anchorRow_, anchorCol_, doc_.row, doc_.col);
          mode_ = Mode::kEdit;
          changed();
          return;
        }
        if (k == " " || k == "\r") {
          if (mode_ == Mode::kRect) doc_.fillRect(anchorRow_, anchorCol_, doc_.row, doc_.col);
          if (mode_ == Mode::kLine) doc_.drawLine(anchorRow_, anchorCol_, doc_.row, doc_.col);
          if (mode_ == Mode::kCopy) {
            clip_ = doc_.copyBlock(anchorRow_, anchorCol_, doc_.row, doc_.col);
            message_ = message(Msg::kCopied,
                               std::to_string(clip_.rows) + " x " + std::to_string(clip_.cols));
          }
          mode_ = Mode::kEdit;
          changed();
        }
        return;
      case Mode::kDraw:
        drawKey(k);
        return;
      case Mode::kText:
        textKey(k);
        return;
      default:
        break;
    }
    if (moveKey(k)) return;
    CellRecord element;
    if (k.size() == 1 && EditorDoc::element(k[0], doc_.brushColour(), element)) {
      doc_.brush = element;
      return;
    }
    if (isExt(k, scan::kDel)) {
      doc_.erase();
      changed();
      return;
    }
    if (isExt(k, scan::kF1)) {
      mode_ = Mode::kHelp;
      return;
    }
    if (isExt(k, 63)) {  // F5
      playFromHere();
      return;
    }
    if (k.size() != 1) return;
    switch (k[0]) {
      case ' ':
        placeSaying();
        break;
      case 'd':
        mode_ = Mode::kDraw;
        placeSaying();
        break;
      case 't':
        mode_ = Mode::kText;
        textCol_ = doc_.col;
        textStarted_ = false;
        break;
      case '-':
        doc_.brush = CellRecord{};
        break;
      case 'p':
        doc_.pick();
        message_ = message(Msg::kPicked);
        break;
      case 'g':
        chartGlyph_ = doc_.brush.glyph;
        mode_ = Mode::kGlyphChart;
        break;
      case 'c':
        chartFg_ = loadedFg(doc_.brush.fg) % 16;
        chartBg_ = loadedBg(doc_.brush.bg);  // a door's colour
        chartBlink_ = loadedFg(doc_.brush.fg) >= 16;
        mode_ = Mode::kColourChart;
        break;
      case 'b':
        doc_.brush.fg = static_cast<uint8_t>(loadedFg(doc_.brush.fg) ^ 16);
        break;
      case '\'':
        mode_ = Mode::kGlyphKey;
        break;
      case 'm':
        doc_.brush.marker = doc_.brush.marker == 1 ? 0 : 1;
        break;
      case 'r':
      case 'l':
      case 'y':
        anchorRow_ = doc_.row;
        anchorCol_ = doc_.col;
        mode_ = k[0] == 'r' ? Mode::kRect : k[0] == 'l' ? Mode::kLine : Mode::kCopy;
        break;
      case 'v':
        if (clip_.cells.empty()) {
          message_ = message(Msg::kNothingCopied);
        } else {
          doc_.paste(clip_);
          changed();
          // What the board's edge cut off is said.
          const int rowsCut = std::max(0, doc_.row + clip_.rows - 1 - kBoardRows);
          const int colsCut = std::max(0, doc_.col + clip_.cols - 1 - kBoardCols);
          if (rowsCut || colsCut)
            message_ = "Pasted " + std::to_string(clip_.rows - rowsCut) + " x " +
                       std::to_string(clip_.cols - colsCut) + " of the " +
                       std::to_string(clip_.rows) + " x " + std::to_string(clip_.cols) +
                       " cells copied: the board's edge cut the rest";
        }
        break;
      case 'f':
        doc_.floodFill();
        changed();
        break;
      case 'u':
        message_ = message(doc_.undo() ? Msg::kUndone : Msg::kNothingToUndo);
        changed();
        break;
      case 'U':
      case 18:  // Ctrl-R
        message_ = message(doc_.redo() ? Msg::kRedone : Msg::kNothingToRedo);
        changed();
        break;
      case '\t':
        doc_.switchBoard();
        break;
      case 'N':
      case 'S':
      case 'E':
      case 'W': {
        const Edge e = k[0] == 'N' ? kNorth : k[0] == 'S' ? kSouth : k[0] == 'E' ? kEast : kWest;
        doc_.toggleExit(e);
        message_ =
            message(doc_.world().exits[e] ? Msg::kEdgeOpen : Msg::kEdgeClosed, kEdgeNames[e]);
        changed();
        break;
      }
      case 'n':
        nextFinding();
        break;
      case 'i':
        glyphView_ = !glyphView_;
        message_ = message(glyphView_ ? Msg::kGlyphView : Msg::kGameView);
        break;
      case 'x':
        playFromHere();
        break;
      case 'e':
        mode_ = Mode::kFindings;
        break;
      case 'L':
        shareLine_ = 0;
        mode_ = Mode::kShare;
        break;
      case 'X':
        editedInventory_ = inventory_;
        inventoryLine_ = 0;
        mode_ = Mode::kInventory;
        break;
      case 's':
      case 19:  // Ctrl-S, by reflex
        save();
        break;
      case 'a':
        saveAsText_ = path_;
        mode_ = Mode::kSaveAs;
        break;
      case 'R':
        openRescue();
        break;
      case 'q':
        if (doc_.modified())
          mode_ = Mode::kAskQuit;
        else
          quit_ = true;
        break;
      case 'h':
      case '?':
        mode_ = Mode::kHelp;
        break;
      default:
        break;
    }
  }

  void chartKey(const std::string& k) {
    int& sel = chartGlyph_;
    const bool glyphs = mode_ == Mode::kGlyphChart;
    auto step = [&](int dr, int dc) {
      if (glyphs) {
        const int r = std::clamp(sel / 16 + dr, 0, 15), c = std::clamp(sel % 16 + dc, 0, 15);
        sel = r * 16 + c;
      } else if (doorChart()) {
        chartBg_ = std::clamp(chartBg_ + dc, 0, 15);  // one row: the door colours
      } else {
        chartBg_ = std::clamp(chartBg_ + dr, 0, 15);
        chartFg_ = std::clamp(chartFg_ + dc, 0, 15);
      }
    };
    if (isExt(k, scan::kUp))
      step(-1, 0);
    else if (isExt(k, scan::kDown))
      step(1, 0);
    else if (isExt(k, scan::kLeft))
      step(0, -1);
    else if (isExt(k, scan::kRight))
      step(0, 1);
    else if (k == "\x1b")
      mode_ = Mode::kEdit;
    else if (k == "b" && !glyphs)
      chartBlink_ = !chartBlink_;
    else if (k == " " || k == "\r") {
      if (glyphs) {
        doc_.brush.glyph = static_cast<uint8_t>(sel);
      } else {
        doc_.brush = withChartColour(doc_.brush, chartFg_, chartBg_, chartBlink_);
      }
      mode_ = Mode::kEdit;
    }
  }

  // The brush at the cursor; a start cell placed where the board had one
  // elsewhere says that the start moved.
  void placeSaying() {
    int sr = 0, sc = 0;
    const bool had =
        rules::winningStartCell([this](int r, int c) { return doc_.cellAt(r, c).marker; }, sr, sc);
    doc_.place();
    changed();
    if (doc_.brush.marker == 1 && had && (sr != doc_.row || sc != doc_.col))
      message_ = "The start cell moved here from row " + std::to_string(sr) + ", column " +
                 std::to_string(sc) + " (one start cell a board)";
  }

  // Draw mode: every move paints the brush where it arrives, all of it one
  // step of undo; the brushes can change on the way.
  void drawKey(const std::string& k) {
    if (k == "d" || k == "\x1b") {
      mode_ = Mode::kEdit;
      return;
    }
    CellRecord element;
    if (k.size() == 1 && EditorDoc::element(k[0], doc_.brushColour(), element)) {
      doc_.brush = element;
    } else if (k == "-") {
      doc_.brush = CellRecord{};
    } else if (moveKey(k) || k == " ") {
      doc_.putCell(doc_.row, doc_.col, doc_.brush, false);
      changed();
    }
  }

  // Text mode: what is typed goes into the cells from the cursor on, in the
  // brush's colours (white where they would hide it); Enter goes to the
  // next row under the first character, Backspace takes the last one back.
  void textKey(const std::string& k) {
    if (k == "\x1b") {
      mode_ = Mode::kEdit;
      return;
    }
    if (moveKey(k)) {
      textCol_ = doc_.col;
      return;
    }
    if (k == "\r") {
      doc_.moveTo(doc_.row + 1, textCol_);
      return;
    }
    const bool back = k == "\b" || k == "\x7f";
    if (!back && (k.size() != 1 || static_cast<unsigned char>(k[0]) < 32)) return;
    if (back) {
      if (doc_.col > 1) doc_.move(0, -1);
      doc_.putCell(doc_.row, doc_.col, CellRecord{}, !textStarted_);
    } else {
      CellRecord cell = doc_.brush;
      cell.glyph = static_cast<uint8_t>(k[0]);
      cell.marker = 0;
      if (rules::invisibleLook(loadedFg(cell.fg), loadedBg(cell.bg)))
        cell.fg = static_cast<uint8_t>(loadedBg(cell.bg) % 8 == 7 ? 0 : 15);
      doc_.putCell(doc_.row, doc_.col, cell, !textStarted_);
      if (doc_.col < kBoardCols) doc_.move(0, 1);
    }
    textStarted_ = true;
    changed();
  }

  void nextFinding() {
    const auto& all = findings();
    std::vector<const Finding*> cells;
    for (const Finding& f : all)
      if (f.row != 0) cells.push_back(&f);
    if (cells.empty()) {
      message_ = all.empty() ? message(Msg::kCheckFindsNothing) : all[0].text();
      return;
    }
    std::sort(cells.begin(), cells.end(), [](const Finding* a, const Finding* b) {
      return std::tie(a->board, a->row, a->col) < std::tie(b->board, b->row, b->col);
    });
    const auto pos = std::make_tuple(doc_.board, doc_.row, doc_.col);
    const Finding* next = cells.front();
    for (const Finding* f : cells)
      if (std::make_tuple(f->board, f->row, f->col) > pos) {
        next = f;
        break;
      }
    doc_.board = next->board;
    doc_.moveTo(next->row, next->col);
  }

  // What the file on disk is now (empty when it cannot be read).
  static std::string onDisk(const std::string& path) {
    std::string bytes, error;
    if (!readRegularFile(path, 16u << 20, "", bytes, error)) return {};
    return bytes;
  }

  // Writes `bytes` to `path`; its backup FILE~ keeps the file as it was
  // before this session's first save, unless the file is the editor's own
  // output of an earlier session (FILE~ then keeps the author's version).
  bool write(const std::string& path, const std::string& bytes, bool firstSave) {
    std::string error;
    const bool backup = firstSave && !editorWrote(path, onDisk(path));
    if (!saveAtomically(path, bytes, error, backup)) {
      message_ = error;
      return false;
    }
    noteEditorWrote(path, bytes);
    return true;
  }

  // A source as the world now is: the author's text with what changed
  // rewritten (comments, blank lines and legend kept), else the world's
  // own dump.
  std::string sourceFor(const std::string& text) const {
    return text.empty() ? dumpWorldSource(doc_.world(), "written by qor-world edit")
                        : updateWorldSource(text, doc_.world());
  }

  bool save() {
    const bool first = !savedOnce_;
    const std::string bytes =
        kind_ == FileKind::kSource ? sourceFor(sourceText_) : encodeWorldFile(doc_.world());
    if (!write(path_, bytes, first)) return false;
    if (kind_ == FileKind::kSource) sourceText_ = bytes;
    message_ = message(Msg::kSaved, path_);
    savedOnce_ = true;
    doc_.markSaved();
    if (writeSource_ && kind_ != FileKind::kSource) return saveBesideSource();
    return true;
  }

  // --source: the world's source beside it, NAME.world. One the editor did
  // not write is replaced only when the author says so (asked once a
  // session), and then kept as NAME.world~.
  bool saveBesideSource() {
    const std::string src = sourcePathOf(path_);
    const std::string existing = onDisk(src);
    std::error_code ec;
    const bool foreign = fs::exists(src, ec) && !editorWrote(src, existing);
    if (foreign && sourceAnswer_ == 0) {
      mode_ = Mode::kAskSource;
      return true;
    }
    if (foreign && sourceAnswer_ < 0) {
      message_ = message(Msg::kSaved, path_) + "; " + fs::path(src).filename().string() +
                 " left as it was";
      return true;
    }
    WorldFile parsed;
    SourceError error;
    const bool source = !existing.empty() && parseWorldSource(existing, parsed, error);
    if (!write(src, sourceFor(source ? existing : std::string()), foreign || !savedBeside_))
      return false;
    savedBeside_ = true;
    message_ = message(Msg::kSavedWithSource, path_, src);
    return true;
  }

  // "Save as": the path typed (".QOR" added where the game needs it); the
  // file is then the one being edited. A name ending in .world is saved as
  // a world source. Another file of that name is replaced only when the
  // author says so.
  void saveAsKey(const std::string& k) {
    if (k == "\x1b") {
      mode_ = Mode::kEdit;
    } else if (k == "\r") {
      mode_ = Mode::kEdit;
      if (saveAsText_.empty()) return;
      // Another file that is there is replaced only when the author says
      // so (the question says when it holds no world: a tune, a text).
      const std::string target = worldPathFor(saveAsText_);
      struct stat st {};
      if (!sameFile(target, path_) && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        replaceTarget_ = target;
        replaceIsWorld_ = holdsAWorld(target);
        mode_ = Mode::kAskReplace;
        return;
      }
      saveAs(target);
    } else if (k == "\b" || k == "\x7f") {
      if (!saveAsText_.empty()) saveAsText_.pop_back();
    } else if (k.size() == 1 && static_cast<unsigned char>(k[0]) >= 32 &&
               saveAsText_.size() < 1024) {
      saveAsText_ += k;
    }
  }

  void saveAs(const std::string& path) {
    const std::string oldPath = path_;
    const FileKind oldKind = kind_;
    const bool oldSaved = savedOnce_;
    // Saved as the file being edited, FILE~ stays the file as it was
    // before this editing; another file gets its own.
    const bool same = sameFile(path, path_);
    path_ = path;
    kind_ = namesWorldSource(path_) ? FileKind::kSource : FileKind::kWorld;
    if (!same) savedOnce_ = false;
    if (!save()) {
      path_ = oldPath;
      kind_ = oldKind;
      savedOnce_ = oldSaved;
    }
  }

  // Whether the file holds a world: a world file's bytes or a world source.
  static bool holdsAWorld(const std::string& path) {
    std::string bytes, error;
    if (!readRegularFile(path, 16u << 20, "", bytes, error)) return false;
    return identifyWorld(path, bytes).kind != WorldInputKind::refused;
  }

  // A file beside the world by its name, any other by its full path.
  std::string shownName(const std::string& file) const {
    std::error_code ec;
    const fs::path a = fs::absolute(file, ec).parent_path(),
                   b = fs::absolute(path_, ec).parent_path();
    return a == b ? fs::path(file).filename().string() : file;
  }

  // The newest rescue of this world in place of the board, as one step of
  // undo; saving then writes it to the world.
  void openRescue() {
    if (rescues_.empty()) {
      message_ = "No unsaved changes of an earlier session";
      return;
    }
    std::string bytes, error;
    if (!readRegularFile(rescues_.front(), 16u << 20, "", bytes, error)) {
      message_ = error;
      return;
    }
    bytes.resize(std::min(bytes.size(), kWorldFileSize));
    doc_.replaceWorld(decodeWorldFile(bytes));
    changed();
    message_ =
        "Opened " + shownName(rescues_.front()) + "; s saves it to " + path_ + ", u takes it back";
  }

  // The game on a copy of the world with the player's start cell at the
  // cursor, on this terminal; Q and its exit screen come back here.
  void playFromHere() {
    char tmpl[] = "/tmp/qor-play-XXXXXX";
    if (!mkdtemp(tmpl)) {
      message_ = message(Msg::kNoGameFolder);
      return;
    }
    const fs::path dir = tmpl;
    const std::string world = (dir / "PLAY.QOR").string();
    {
      std::ofstream f(world, std::ios::binary);
      f << encodeWorldFile(withStartAt(doc_.world(), doc_.board, doc_.row, doc_.col));
    }
    hooks_.closeAsRequest(false);  // closing the window ends the game as its exit screen does
    hooks_.frameCursor(false);     // the game's own cursor
    hooks_.boardEdge(false);       // and the game's own picture
    // The game on this host with the sound as the game's own start sets it
    // up, from the settings; the board and counters as chosen here.
    const auto play = [&](Game& game) {
      GameState& s = game.state;
      setInitialState(s);
      applyInventory(inventory_, s);
      s.speakerEnabled = 1;
      s.worldFileName = world;
      s.midiFileName = ".MID";
      game.console.openWorldFile(world);
      s.boardNumber = static_cast<float>(doc_.board);  // the first draw is of this board
      beginPlay(game);
    };
    std::string said;
    const auto say = [&said](const std::string& line) { said = line; };
    const RunEnd end = runGame({.options = options_,
                                .host = &host_,
                                .hostPlaysSound = hooks_.playsSound,
                                .play = play,
                                .say = say});
    const int status = end.status;
    std::error_code ec;
    fs::remove_all(dir, ec);
    hooks_.mouse();
    hooks_.closeAsRequest(true);
    hooks_.frameCursor(true);
    KeyBuffer drop;
    host_.pumpInput(drop);
    painting_ = false;
    if (status >= 128) throw ProgramExit{status};  // a signal ended the game: end the editor too
    // A sound output that could not be opened or completed says so.
    message_ = status == 2 && !said.empty() ? said : message(Msg::kBackFromGame);
  }

  std::string path_;
  bool writeSource_;
  FileKind kind_ = FileKind::kWorld;
  bool savedOnce_ = false;
  bool savedBeside_ = false;  // --source's file written this session
  int sourceAnswer_ = 0;      // --source onto a foreign source: 1 yes, -1 no, 0 not asked
  bool quitAfterAsk_ = false;
  std::string sourceText_;            // a source's text as last read or written
  std::vector<std::string> rescues_;  // of earlier sessions, the newest first
  std::string keptWork_;              // what keepWork last gave the host
  bool keptModified_ = false;
  std::string saveAsText_, replaceTarget_;
  bool replaceIsWorld_ = false;
  EditorDoc doc_;
  Host& host_;
  EditorHostHooks hooks_;
  std::string message_;
  const Options& options_;
  BoardPainter painter_;
  Mode mode_ = Mode::kEdit;
  // What play from here starts with (X sets it), and the panel's copy.
  PlayInventory inventory_, editedInventory_;
  int inventoryLine_ = 0;
  int textCol_ = 1;           // text mode: the column Enter goes back to
  bool textStarted_ = false;  // text mode: the typing so far is one step of undo
  int shareLine_ = 0, shareMusic_ = 0, shareSpeaker_ = 0;  // answers: 0 asked, 1 off, 2 on
  std::vector<std::string> links_;                         // made this session
  bool copied_ = false;
  int anchorRow_ = 1, anchorCol_ = 1;
  Block clip_;
  std::optional<std::vector<Finding>> findings_;
  bool glyphView_ = false;
  bool painting_ = false;
  bool quit_ = false;
  bool hostFrames_ = false;  // the host draws the cursor's frame
  int chartGlyph_ = 0, chartFg_ = 7, chartBg_ = 0;
  bool chartBlink_ = false;
};

}  // namespace

std::string editorKeysText() {
  return "usage: qor-world edit WORLD [--source] [--frontend=NAME]\n"
         "Edits a world file or source (a new name starts an empty NAME.QOR) as the game\n"
         "draws it, in a window where a desktop is, else in the terminal (--frontend and\n"
         "the settings file count as for the game); --source also writes NAME.world.\n" +
         editorKeys();
}

std::string editorKeys() {
  return "  arrows     move; Home End: first, last column; PgUp PgDn: first, last row\n"
         "  Space      place the brush            Del      empty the cell\n"
         "  1 2 3 4    brush: wall \u2588, wall \u2593, trees \u2660, breakable wall \u2592\n"
         "  5 6 7 8    brush: heart \u2665, gem \u2666, torch \u00a5, ammunition \u00e4\n"
         "  9 0 @      brush: key \u0192, door \u25d8 (in the brush's colour), start cell \u263b\n"
         "  -          brush: an empty cell       p        pick up the cell as brush\n"
         "  g c b      glyph chart; colour chart (a door's colour); blink on, off\n"
         "  ' m        the next key typed is the brush's glyph; its start marker on, off\n"
         "  r l        rectangle (r, move, Space fills, o outlines); line (l, move, Space)\n"
         "  d t        draw: moving paints the brush; text: typing writes into the cells\n"
         "  f          flood fill the cells like the one under the cursor\n"
         "  y v        copy a block (y, move, Space); paste it at the cursor\n"
         "  u U        undo, redo, without limit (Ctrl-R redoes too)\n"
         "  Tab        the other board            N S E W  open, close an edge\n"
         "  n e i      the next finding; e: the findings here whole; i: each cell's glyph\n"
         "  x F5 X     play from here, Q comes back; X: with chosen counters and keys\n"
         "  s Ctrl-S   save (the old file stays as FILE~)   q  quit (asks if unsaved)\n"
         "  a  R       save as (NAME.world: as a source); R: an earlier session's rescue\n"
         "  L          a link that plays the world on the web page (share-page = URL)\n"
         "  h F1 ?     these keys; Esc cancels. Mouse: click places, drag paints,\n"
         "             right click picks up\n";
}

namespace {

// Asks on the terminal, before the editor takes it; no terminal is a no.
bool confirmOnTerminal(const std::string& question) {
  if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return false;
  std::cerr << "qor-world: " << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

// An existing file to edit: a world source opens as that source (and is
// saved back as one), a world file as a world; a source with an error is
// refused with it, and anything else only when the author confirms that it
// is to become a world. Returns the exit status for a refusal (0: opened).
int openForEditing(const std::string& path, EditorDoc& doc, FileKind& kind, std::string& sourceText,
                   std::string& message, std::string& error) {
  std::string bytes;
  if (!readRegularFile(path, 16u << 20, "", bytes, error)) return 1;
  const WorldInput in = identifyWorld(path, bytes);
  if (in.kind == WorldInputKind::source) {
    doc = EditorDoc(in.world);
    kind = FileKind::kSource;
    sourceText = bytes;
    message = "Editing the world source " + path +
              " (s saves it as a source, its comments and layout kept)";
    return 0;
  }
  const bool text = bytes.find('\0') == std::string::npos && !bytes.empty();
  if (namesWorldSource(path) ||
      (text && (bytes.rfind("board ", 0) == 0 || bytes.find("\nboard ") != std::string::npos))) {
    error = "the world source has an error, fix it first: " + in.why;
    return 1;
  }
  const bool world = bytes.size() == kWorldFileSize ||
                     (namesWorldFile(path) && bytes.size() < kWorldFileSize && !text);
  if (!world &&
      !confirmOnTerminal(path + " (" + std::to_string(bytes.size()) +
                         " bytes) is neither a world file nor a world source; edit it as a world "
                         "(saving replaces it with one, the file stays as " +
                         path + "~)?")) {
    error = path + " is neither a world file (10869 bytes) nor a world source; not opened";
    return 1;
  }
  // The game reads the first 10869 bytes; a longer file's tail is not read.
  if (bytes.size() > kWorldFileSize) bytes.resize(kWorldFileSize);
  doc = EditorDoc(decodeWorldFile(bytes));
  message = bytes.size() == kWorldFileSize
                ? tool::message(Msg::kEditing, path)
                : tool::message(Msg::kEditingShort, path, std::to_string(bytes.size()));
  return 0;
}

}  // namespace

int editCommand(const std::vector<std::string>& args) {
  std::string path;
  bool source = false;
  // The settings file as the game reads it: the front end, the window's
  // font and scale, the terminal's palette, the sound of play from here.
  Options options;
  if (std::string error; !loadSettings(options, error)) {
    std::cerr << "qor-world: " << error << "\n";
    return 2;
  }
  // A front end without a player (headless) is not one for the editor.
  if (const FrontendRow* r = frontendRow(options.frontend); !r || !r->interactive)
    options.frontend = "auto";
  const std::string names = frontendNameList(true, "auto");
  bool optionsEnd = false;  // after "--" every word is a file name
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--" && !optionsEnd) {
      optionsEnd = true;
      continue;
    }
    if (optionsEnd) {
      if (!path.empty()) {
        std::cerr << "qor-world: edit takes one world file\n";
        return 2;
      }
      path = a;
    } else if (a == "--help" || a == "-h") {
      std::cout << editorKeysText();
      return 0;
    } else if (a == "--source") {
      source = true;
    } else if (a == "--frontend" || a.rfind("--frontend=", 0) == 0) {
      std::string name;
      if (a == "--frontend") {
        if (i + 1 >= args.size()) {
          std::cerr << "qor-world: --frontend needs a value: " << names << "\n";
          return 2;
        }
        name = args[++i];
      } else {
        name = a.substr(11);
      }
      const FrontendRow* r = frontendRow(name);
      if (name != "auto" && (!r || !r->interactive)) {
        std::cerr << "qor-world: --frontend=" << name << ": the editor runs in " << names << "\n";
        return 2;
      }
      options.frontend = name;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "qor-world: unknown option " << a << "\n" << editorKeysText();
      return 2;
    } else if (path.empty()) {
      path = a;
    } else {
      std::cerr << "qor-world: edit takes one world file\n";
      return 2;
    }
  }
  if (path.empty()) {
    std::cerr << "qor-world: edit needs a world file\n";
    return 2;
  }
  // Before any host: what its handlers give back when it shuts down.
  holdLateSignals();
  EditorDoc doc;
  std::string message;
  FileKind kind = FileKind::kWorld;
  std::string sourceText;
  struct stat st {};
  // A new name the game could not find gets ".QOR" (NAME.QOR, if there is
  // one, is the world NAME names, as for the game).
  path = worldPathFor(path);
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
    std::string error;
    const int status = openForEditing(path, doc, kind, sourceText, message, error);
    if (status != 0) {
      std::cerr << "qor-world: " << error << "\n";
      return status;
    }
  } else {
    message = tool::message(Msg::kNewWorld, path);
  }
  std::string error;
  const FrontendRow* row = chooseFrontend(options, error);
  if (!row || !row->interactive) {
    // The game's reasons name its key scripts, which the editor has not.
    std::cerr << "qor-world: the editor needs a terminal (standard input and output) or, for its "
                 "window, a desktop display\n";
    return 2;
  }
  // 80 x 24 is enough (the message row and the hint share row 24 then);
  // a smaller terminal is told of the window. Every ending the editor does
  // not choose leaves a rescue file (Ctrl-\\ as well), and a second signal
  // waits for it.
  FrontendRequest request{.options = options,
                          .mouse = true,
                          .keepsWork = true,
                          .terminalRows = kRows - 1,
                          .terminalSizeHint = "qor-world edit --frontend=window edits in a window"};
  request.title = "QOR world editor - " + fs::path(path).filename().string();
  OpenFrontend frontend = openFrontend(*row, request, "qor-world", "editing", error);
  if (!frontend.host) {
    std::cerr << "qor-world: " << error << "\n";
    return 2;
  }
  EditorHostHooks hooks;
  if (frontend.takeMouse) hooks.mouse = frontend.takeMouse;
  if (frontend.takeCloseRequest) hooks.closeRequested = frontend.takeCloseRequest;
  if (frontend.setCloseAsRequest) hooks.closeAsRequest = frontend.setCloseAsRequest;
  if (frontend.keepWork) hooks.keepWork = frontend.keepWork;
  hooks.playsSound = frontend.hostPlaysSound;
  if (frontend.copyText) hooks.copyText = frontend.copyText;
  if (frontend.rows) hooks.rows = frontend.rows;
  if (frontend.setBoardEdge) hooks.boardEdge = frontend.setBoardEdge;
  if (frontend.setCursorFrame)
    hooks.frameCursor = [set = frontend.setCursorFrame](bool on) {
      set(on);
      return true;
    };
  EditorApp app(path, source, kind, std::move(sourceText), std::move(doc), *frontend.host,
                std::move(hooks), message, options);
  setDisplayLostAction([&app] { app.rescue(); });  // the X server gone
  const int status = app.run();
  setDisplayLostAction({});
  return status;
}

}  // namespace qor::tool
