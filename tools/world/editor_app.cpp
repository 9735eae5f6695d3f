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
#include "editor.h"
#include "frontend/app/options.h"
#include "frontend/app/program_setup.h"
#include "frontend/audio/audio_output.h"
#include "frontend/host/headless/headless_host.h"
#include "frontend/host/terminal/terminal_host.h"
#include "frontend/host/window/window_host.h"
#include "frontend/media/input_file.h"
#include "frontend/media/psf_font.h"
#include "frontend/midi/midi_driver.h"
#include "rescue.h"
#include "rules.h"
#include "shell/shell.h"
#include "tool.h"
#include "world/game.h"
#include "world/world.h"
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
constexpr uint8_t kChart = 0x70;  // black on grey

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
    g.console.clearScreen();
    g.console.setColour(15, 0);
    drawSidebar(g);
    refreshStatus(g);
    drawBoard(g);
    return g.console.screen().visible();
  }

 private:
  HeadlessHost host_;
  Game game_;
};

std::vector<std::string> wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string word, line;
  while (in >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    while (word.size() > width) {
      lines.push_back(word.substr(0, width));
      word = word.substr(width);
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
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
  kSaveAs
};

class EditorApp {
 public:
  // Any host that shows the screen and gives keys, with its hooks.
  EditorApp(std::string path, bool writeSource, FileKind kind, EditorDoc doc, Host& host,
            EditorHostHooks hooks, std::string message)
      : path_(std::move(path)),
        writeSource_(writeSource),
        kind_(kind),
        doc_(std::move(doc)),
        host_(host),
        hooks_(std::move(hooks)),
        message_(std::move(message)) {
    rescues_ = findRescues(path_);
    if (!rescues_.empty())
      message_ = "Unsaved changes of an earlier session are in " + shownName(rescues_.front()) +
                 ": R opens them";
  }

  int run() {
    try {
      hooks_.closeAsRequest(true);
      for (;;) {
        render();
        KeyBuffer keys;
        host_.pumpInput(keys);
        const std::vector<HostMouse> mouse = hooks_.mouse();
        const bool close = hooks_.closeRequested();
        if (keys.empty() && mouse.empty() && !close) {
          host_.waitUntil(host_.now() + 5.0);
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
    return 0;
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
    if (mode_ == Mode::kHelp) {
      helpScreen(cv);
      d.cursorVisible = false;
    }
    TextScreen screen;
    screen.pages[0] = cv.page;
    host_.present(screen, d);
  }

  void panel(Canvas& cv) {
    cv.fill(1, 60, 23, 80, kPanel);
    cv.text(1, 60, " QOR world editor", kPanelHead, 21);
    std::string name = fs::path(path_).filename().string();
    cv.text(2, 61, name + (doc_.modified() ? " *" : ""), kPanel, 20);
    cv.text(3, 61, std::string("Board: ") + (doc_.board == 1 ? "north (1)" : "south (2)"),
            kPanelHead, 20);

    const CellRecord& b = doc_.brush;
    cv.text(5, 61, "Brush:", kPanel);
    cv.cell(5, 68, b.glyph, attrOf(b));
    cv.text(5, 70, "code " + std::to_string(b.glyph), kPanel);
    const int fg = loadedFg(b.fg);
    cv.text(6, 61, "fg " + std::to_string(fg % 16) + " " + colourName(fg % 16), kPanel, 20);
    cv.text(7, 61, "bg " + std::to_string(loadedBg(b.bg)) + " " + colourName(loadedBg(b.bg)),
            kPanel, 20);
    cv.text(8, 61,
            std::string("blink ") + (fg >= 16 ? "on" : "off") +
                (b.marker == 1 ? "  start cell"
                 : b.marker    ? "  marker " + std::to_string(b.marker)
                               : ""),
            kPanel, 20);

    for (int e = 0; e < 4; ++e) {
      const bool open = doc_.world().exits[static_cast<size_t>(e)] != 0;
      cv.text(10 + e, 61, std::string(kEdgeNames[e]) + " edge " + (open ? "open" : "closed"),
              open ? kPanelHead : kPanelOff, 20);
    }
    cv.text(14, 61, "Row " + std::to_string(doc_.row) + ", column " + std::to_string(doc_.col),
            kPanelHead, 20);
    const CellRecord& h = doc_.here();
    cv.text(15, 61,
            "here " + std::to_string(h.glyph) + " " + std::to_string(h.fg) + "/" +
                std::to_string(h.bg) + (h.marker == 1 ? " start" : ""),
            kPanel, 20);

    const auto here = findingsHere();
    int row = 16;
    for (const Finding* f : here) {
      const uint8_t a = f->severity == Severity::kError     ? kPanelError
                        : f->severity == Severity::kWarning ? kPanelWarning
                                                            : kPanel;
      for (const std::string& line :
           wrap(std::string(severityName(f->severity)) + ": " + f->message, 20)) {
        if (row > 21) break;
        cv.text(row++, 61, line, a, 20);
      }
    }
    int counts[3] = {0, 0, 0};
    for (const Finding& f : findings()) ++counts[static_cast<int>(f.severity)];
    cv.text(22, 61,
            std::to_string(counts[0]) + " err " + std::to_string(counts[1]) + " warn " +
                std::to_string(counts[2]) + " note",
            counts[0] ? kPanelError : kPanel, 20);
    cv.text(23, 61, "h: keys  q: quit", kPanelOff, 20);
  }

  void statusLines(Canvas& cv) {
    std::string hint;
    switch (mode_) {
      case Mode::kRect:
        hint = "Rectangle: move to the other corner, Space fills it, Esc cancels";
        break;
      case Mode::kLine:
        hint = "Line: move to its other end, Space draws it, Esc cancels";
        break;
      case Mode::kCopy:
        hint = "Copy: move to the other corner, Space copies the block (v pastes), Esc cancels";
        break;
      case Mode::kGlyphChart:
        hint = "Glyph chart: arrows choose, Space or Enter takes it, Esc cancels";
        break;
      case Mode::kColourChart:
        hint = "Colours: across the foreground, down the background; b blink; Space takes them";
        break;
      case Mode::kAskQuit:
        hint = "Save the changes to " + fs::path(path_).filename().string() +
               "?  y: save and quit   n: quit without saving   Esc: go on editing";
        break;
      case Mode::kGlyphKey:
        hint = "Type the character whose glyph the brush takes";
        break;
      case Mode::kSaveAs:
        hint = "Save as: " + saveAsText_ + "_   (Enter saves, Esc cancels)";
        break;
      default:
        break;
    }
    std::string line1 = message_;
    if (line1.empty()) {
      const auto here = findingsHere();
      if (!here.empty())
        line1 = std::string(severityName(here[0]->severity)) + ": " + here[0]->message;
    }
    const auto lines = wrap(line1, 80);
    cv.text(24, 1, lines.empty() ? "" : lines[0], 0x07, 80);
    cv.text(25, 1, hint.empty() ? (lines.size() > 1 ? lines[1] : "") : hint,
            hint.empty() ? 0x07 : 0x0F, 80);
  }

  void glyphChart(Canvas& cv, DisplayState& d) {
    const int top = 3, left = 12;
    cv.fill(top - 1, left - 2, top + 17, left + 33, kChart);
    cv.text(top - 1, left, "Code page 437: code " + std::to_string(chartGlyph_), kChart);
    for (int i = 0; i < 256; ++i) {
      const int r = top + 1 + i / 16, c = left + (i % 16) * 2;
      cv.cell(r, c, static_cast<uint8_t>(i), i == 0 ? kChart : 0x0F);
    }
    d.cursorRow = top + 1 + chartGlyph_ / 16;
    d.cursorCol = left + (chartGlyph_ % 16) * 2;
  }

  void colourChart(Canvas& cv, DisplayState& d) {
    const int top = 3, left = 12;
    cv.fill(top - 1, left - 2, top + 17, left + 33, kChart);
    cv.text(top - 1, left,
            "fg " + std::to_string(chartFg_) + " " + colourName(chartFg_) + ", bg " +
                std::to_string(chartBg_) + (chartBlink_ ? ", blinking" : ""),
            kChart, 32);
    const uint8_t glyph = doc_.brush.glyph > 32 ? doc_.brush.glyph : 219;
    for (int bg = 0; bg < 16; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        cv.cell(top + 1 + bg, left + fg * 2, glyph,
                static_cast<uint8_t>(((bg % 8) << 4) | fg | (chartBlink_ ? 0x80 : 0)));
    d.cursorRow = top + 1 + chartBg_;
    d.cursorCol = left + chartFg_ * 2;
  }

  void helpScreen(Canvas& cv) {
    cv.fill(1, 1, 25, 80, 0x07);
    int row = 1;
    std::istringstream in(editorKeysText());
    for (std::string line; std::getline(in, line) && row <= 25; ++row)
      cv.text(row, 1, line, row == 1 ? 0x0F : 0x07, 80);
  }

  // ------------------------------------------------------------ input

  void onMouse(const HostMouse& m) {
    const bool onBoard = m.row >= 1 && m.row <= 23 && m.col >= 1 && m.col <= 59;
    if (mode_ == Mode::kGlyphChart || mode_ == Mode::kColourChart) {
      if (m.kind != HostMouse::kPress) return;
      const int i = m.row - 4, j = (m.col - 12) / 2;
      if (i < 0 || i > 15 || j < 0 || j > 15 || (m.col - 12) % 2) return;
      if (mode_ == Mode::kGlyphChart) {
        chartGlyph_ = i * 16 + j;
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
      message_ = "Picked up the cell";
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
    const int r = std::clamp(m.row, 1, 23), c = std::clamp(m.col, 1, 59);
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
      doc_.moveTo(doc_.row, 59);
    else if (isExt(k, scan::kPgUp))
      doc_.moveTo(1, doc_.col);
    else if (isExt(k, scan::kPgDn))
      doc_.moveTo(23, doc_.col);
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
        if (k == "y" || k == "Y") {
          if (save()) quit_ = true;
          mode_ = Mode::kEdit;
        } else if (k == "n" || k == "N") {
          quit_ = true;
        } else if (k == "\x1b") {
          mode_ = Mode::kEdit;
        }
        return;
      case Mode::kSaveAs:
        saveAsKey(k);
        return;
      case Mode::kGlyphKey:
        if (k.size() == 1) {
          doc_.brush.glyph = static_cast<uint8_t>(k[0]);
          message_ = "Brush glyph: code " + std::to_string(doc_.brush.glyph);
        }
        mode_ = Mode::kEdit;
        return;
      case Mode::kGlyphChart:
        chartKey(k);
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
        if (k == " " || k == "\r") {
          if (mode_ == Mode::kRect) doc_.fillRect(anchorRow_, anchorCol_, doc_.row, doc_.col);
          if (mode_ == Mode::kLine) doc_.drawLine(anchorRow_, anchorCol_, doc_.row, doc_.col);
          if (mode_ == Mode::kCopy) {
            clip_ = doc_.copyBlock(anchorRow_, anchorCol_, doc_.row, doc_.col);
            message_ = "Copied " + std::to_string(clip_.rows) + " x " + std::to_string(clip_.cols) +
                       " cells; v pastes them at the cursor";
          }
          mode_ = Mode::kEdit;
          changed();
        }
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
        doc_.place();
        changed();
        break;
      case '-':
        doc_.brush = CellRecord{};
        break;
      case 'p':
        doc_.pick();
        message_ = "Picked up the cell";
        break;
      case 'g':
        chartGlyph_ = doc_.brush.glyph;
        mode_ = Mode::kGlyphChart;
        break;
      case 'c':
        chartFg_ = loadedFg(doc_.brush.fg) % 16;
        chartBg_ = loadedBg(doc_.brush.bg);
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
          message_ = "Nothing copied yet: y marks a block";
        } else {
          doc_.paste(clip_);
          changed();
        }
        break;
      case 'f':
        doc_.floodFill();
        changed();
        break;
      case 'u':
        message_ = doc_.undo() ? "Undone" : "Nothing to undo";
        changed();
        break;
      case 'U':
      case 18:  // Ctrl-R
        message_ = doc_.redo() ? "Redone" : "Nothing to redo";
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
        message_ = std::string("The ") + kEdgeNames[e] + " edge is now " +
                   (doc_.world().exits[e] ? "open" : "closed");
        changed();
        break;
      }
      case 'n':
        nextFinding();
        break;
      case 'i':
        glyphView_ = !glyphView_;
        message_ = glyphView_ ? "Each cell's own glyph (control codes too)"
                              : "The board as the game draws it";
        break;
      case 'x':
        playFromHere();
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
        doc_.brush.fg = static_cast<uint8_t>(chartFg_ + (chartBlink_ ? 16 : 0));
        doc_.brush.bg = static_cast<uint8_t>(chartBg_);
      }
      mode_ = Mode::kEdit;
    }
  }

  void nextFinding() {
    const auto& all = findings();
    std::vector<const Finding*> cells;
    for (const Finding& f : all)
      if (f.row != 0) cells.push_back(&f);
    if (cells.empty()) {
      message_ = all.empty() ? "The check finds nothing" : all[0].text();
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

  bool save() {
    std::string error;
    // FILE~ keeps the file as it was before this editing: only the first
    // save of the session makes it.
    const bool backup = !savedOnce_;
    const std::string bytes = kind_ == FileKind::kSource
                                  ? dumpWorldSource(doc_.world(), "written by qor-world edit")
                                  : encodeWorldFile(doc_.world());
    if (!saveAtomically(path_, bytes, error, backup)) {
      message_ = error;
      return false;
    }
    message_ = "Saved " + path_;
    if (writeSource_ && kind_ != FileKind::kSource) {
      const std::string src = sourcePathOf(path_);
      if (!saveAtomically(src, dumpWorldSource(doc_.world(), "written by qor-world edit"), error,
                          backup)) {
        message_ = error;
        return false;
      }
      message_ += " and " + src;
    }
    savedOnce_ = true;
    doc_.markSaved();
    return true;
  }

  // "Save as": the path typed; the file is then the one being edited. A
  // name ending in .world is saved as a world source.
  void saveAsKey(const std::string& k) {
    if (k == "\x1b") {
      mode_ = Mode::kEdit;
    } else if (k == "\r") {
      mode_ = Mode::kEdit;
      if (saveAsText_.empty()) return;
      const std::string oldPath = path_;
      const FileKind oldKind = kind_;
      const bool oldSaved = savedOnce_;
      path_ = saveAsText_;
      const bool source = path_.size() > 6 && path_.compare(path_.size() - 6, 6, ".world") == 0;
      kind_ = source ? FileKind::kSource : FileKind::kWorld;
      savedOnce_ = false;
      if (!save()) {
        path_ = oldPath;
        kind_ = oldKind;
        savedOnce_ = oldSaved;
      }
    } else if (k == "\b" || k == "\x7f") {
      if (!saveAsText_.empty()) saveAsText_.pop_back();
    } else if (k.size() == 1 && static_cast<unsigned char>(k[0]) >= 32 &&
               saveAsText_.size() < 1024) {
      saveAsText_ += k;
    }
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
      message_ = "cannot make a folder for the game";
      return;
    }
    const fs::path dir = tmpl;
    const std::string world = (dir / "PLAY.QOR").string();
    {
      std::ofstream f(world, std::ios::binary);
      f << encodeWorldFile(withStartAt(doc_.world(), doc_.board, doc_.row, doc_.col));
    }
    int status = 0;
    hooks_.closeAsRequest(false);  // closing the window ends the game as its exit screen does
    {
      Game game(host_);
      MidiDriver midi(game.console, std::string{});
      midi.install();
      Options options;
      std::string error;
      auto audio = openRealtimeAudio(options, game.console.mixer(), error);
      GameState& s = game.state;
      try {
        setInitialState(s);
        s.speakerEnabled = 1;
        s.worldFileName = world;
        s.midiFileName = ".MID";
        game.console.openWorldFile(world);
        setupVideo(game);
        game.console.setTextMode();
        s.boardNumber = static_cast<float>(doc_.board);  // the first draw is of this board
        mainLoop(game);
      } catch (const ProgramExit& e) {
        status = e.status;
      } catch (const ScriptEnded&) {
      }
      game.console.closeWorldFile();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    hooks_.mouse();
    hooks_.closeAsRequest(true);
    KeyBuffer drop;
    host_.pumpInput(drop);
    painting_ = false;
    if (status >= 128) throw ProgramExit{status};  // a signal ended the game: end the editor too
    message_ = "Back from the game";
  }

  std::string path_;
  bool writeSource_;
  FileKind kind_ = FileKind::kWorld;
  bool savedOnce_ = false;
  std::vector<std::string> rescues_;  // of earlier sessions, the newest first
  std::string saveAsText_;
  EditorDoc doc_;
  Host& host_;
  EditorHostHooks hooks_;
  std::string message_;
  BoardPainter painter_;
  Mode mode_ = Mode::kEdit;
  int anchorRow_ = 1, anchorCol_ = 1;
  Block clip_;
  std::optional<std::vector<Finding>> findings_;
  bool glyphView_ = false;
  bool painting_ = false;
  bool quit_ = false;
  int chartGlyph_ = 0, chartFg_ = 7, chartBg_ = 0;
  bool chartBlink_ = false;
};

}  // namespace

std::string editorKeysText() {
  return "usage: qor-world edit FILE.QOR [--source] [--frontend=window|terminal]\n"
         "Edits a world (a new name starts an empty one) in a window where a desktop is,\n"
         "else in the terminal (--frontend chooses), drawn as the game draws it, with the\n"
         "brush, exits and findings at the cursor; --source also writes FILE.world.\n"
         "  arrows     move; Home End: first, last column; PgUp PgDn: first, last row\n"
         "  Space      place the brush            Del      empty the cell\n"
         "  1 2 3 4    brush: wall \u2588, wall \u2593, trees \u2660, breakable wall \u2592\n"
         "  5 6 7 8    brush: heart \u2665, gem \u2666, torch \u00a5, ammunition \u00e4\n"
         "  9 0 @      brush: key \u0192, door \u25d8 (in the brush's colour), start cell \u263b\n"
         "  -          brush: an empty cell       p        pick up the cell as brush\n"
         "  g          glyph chart (16 x 16)      c        colour chart; b: blink\n"
         "  '          the next character typed is the brush's glyph\n"
         "  m          the brush's start marker on, off (one start cell a board)\n"
         "  r          rectangle: r, move to the other corner, Space fills it\n"
         "  l          line: l, move to its other end, Space draws it\n"
         "  f          flood fill the cells like the one under the cursor\n"
         "  y v        copy a block (y, move, Space); paste it at the cursor\n"
         "  u U        undo, redo, without limit (Ctrl-R redoes too)\n"
         "  Tab        the other board            N S E W  open, close an edge\n"
         "  n  i       the next finding; i: each cell's own glyph, or as the game draws\n"
         "  x F5       play from here; the game's Q comes back to the editor\n"
         "  s Ctrl-S   save (the old file stays as FILE.QOR~)   q  quit (asks if unsaved)\n"
         "  a  R       save as (NAME.world: as a source); R: an earlier session's rescue\n"
         "  h F1 ?     these keys; Esc cancels. Mouse: click places, drag paints,\n"
         "             right click picks up\n";
}

namespace {

bool endsWithNoCase(const std::string& s, const std::string& end) {
  if (s.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[s.size() - end.size() + i])) !=
        std::toupper(static_cast<unsigned char>(end[i])))
      return false;
  return true;
}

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
int openForEditing(const std::string& path, EditorDoc& doc, FileKind& kind, std::string& message,
                   std::string& error) {
  std::string bytes;
  if (!readRegularFile(path, 16u << 20, "", bytes, error)) return 1;
  const bool text = bytes.find('\0') == std::string::npos && !bytes.empty();
  if (text) {
    WorldFile world;
    SourceError e;
    if (parseWorldSource(bytes, world, e)) {
      doc = EditorDoc(world);
      kind = FileKind::kSource;
      message = "Editing the world source " + path + " (s saves it as a source)";
      return 0;
    }
    if (endsWithNoCase(path, ".world") || bytes.rfind("board ", 0) == 0 ||
        bytes.find("\nboard ") != std::string::npos) {
      error = "the world source has an error, fix it first: " + formatSourceError(path, e);
      return 1;
    }
  }
  const bool world = bytes.size() == kWorldFileSize ||
                     (endsWithNoCase(path, ".QOR") && bytes.size() < kWorldFileSize && !text);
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
  message = "Editing " + path;
  if (bytes.size() != kWorldFileSize)
    message += " (" + std::to_string(bytes.size()) + " bytes; saving writes the 10869 of a world)";
  return 0;
}

}  // namespace

int editCommand(const std::vector<std::string>& args) {
  std::string path;
  bool source = false;
  Options options;  // the front end, chosen as the game chooses it
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << editorKeysText();
      return 0;
    }
    if (a == "--source") {
      source = true;
    } else if (a == "--frontend" || a.rfind("--frontend=", 0) == 0) {
      std::string name;
      if (a == "--frontend") {
        if (i + 1 >= args.size()) {
          std::cerr << "qor-world: --frontend needs a value: window or terminal\n";
          return 2;
        }
        name = args[++i];
      } else {
        name = a.substr(11);
      }
      if (name == "window")
        options.frontend = Frontend::Window;
      else if (name == "terminal")
        options.frontend = Frontend::Terminal;
      else if (name == "auto")
        options.frontend = Frontend::Auto;
      else {
        std::cerr << "qor-world: --frontend=" << name
                  << ": the editor runs in a window or the terminal (window, terminal)\n";
        return 2;
      }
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
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
    std::string error;
    const int status = openForEditing(path, doc, kind, message, error);
    if (status != 0) {
      std::cerr << "qor-world: " << error << "\n";
      return status;
    }
  } else {
    message = "A new world: " + path + " (s saves it)";
  }
  std::string error;
  Frontend frontend = chooseFrontend(options, error);
  if (!error.empty()) {
    // The game's reasons name its key scripts, which the editor has not.
    std::cerr << "qor-world: the editor needs a terminal (standard input and output) or, for its "
                 "window, a desktop display\n";
    return 2;
  }
  if (frontend == Frontend::Window) {
    auto font = loadFont(options.font, error);
    if (!font) {
      std::cerr << "qor-world: " << error << "\n";
      return 2;
    }
    std::unique_ptr<WindowHost> host;
    try {
      WindowConfig config;
      config.mouse = true;
      config.keepsWork = true;
      config.title = "QOR world editor - " + fs::path(path).filename().string();
      host = std::make_unique<WindowHost>(config, std::move(*font));
    } catch (const std::exception& e) {
      // No window: the terminal when the editor runs in one.
      if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::cerr << "qor-world: " << e.what() << "\n";
        return 2;
      }
      std::cerr << "qor-world: " << e.what() << "; editing in the terminal\n";
    }
    if (host) {
      WindowHost& h = *host;
      EditorHostHooks hooks;
      hooks.mouse = [&h] { return h.takeMouse(); };
      hooks.closeRequested = [&h] { return h.takeCloseRequest(); };
      hooks.closeAsRequest = [&h](bool on) { h.setCloseAsRequest(on); };
      EditorApp app(path, source, kind, std::move(doc), h, std::move(hooks), message);
      setDisplayLostAction([&app] { app.rescue(); });  // the X server gone
      const int status = app.run();
      setDisplayLostAction({});
      return status;
    }
  }
  try {
    TerminalConfig config;
    config.mouse = true;
    config.quitEnds = true;  // Ctrl-\ too leaves a rescue file
    TerminalHost host(config);
    EditorHostHooks hooks;
    hooks.mouse = [&host] { return host.takeMouse(); };
    EditorApp app(path, source, kind, std::move(doc), host, std::move(hooks), message);
    return app.run();
  } catch (const std::runtime_error& e) {
    std::cerr << "qor-world: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace qor::tool
