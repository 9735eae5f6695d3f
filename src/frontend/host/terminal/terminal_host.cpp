#include "frontend/host/terminal/terminal_host.h"

#include "frontend/host/volume_keys.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "console/cp437.h"
#include "console/keyboard.h"
#include "frontend/host/exit_signals.h"
#include "frontend/host/host_clock.h"
#include "frontend/host/notice_line.h"
#include "frontend/host/terminal/terminal_description.h"
#include "frontend/host/terminal/terminal_signals.h"
#include "frontend/media/raster.h"

namespace qor {

namespace {

// PC colour order (blue is 1, red 4) to the terminal's (red is 1, blue 4).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint32_t table256(int i) {
  if (i < 232) {
    static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
    const int n = i - 16;
    return static_cast<uint32_t>(kLevel[n / 36] << 16 | kLevel[(n / 6) % 6] << 8 | kLevel[n % 6]);
  }
  const int g = 8 + 10 * (i - 232);
  return static_cast<uint32_t>(g << 16 | g << 8 | g);
}

// Bracketed paste: the terminal wraps a pasted text in these two sequences,
// which are taken as two key codes of our own, far above ncurses' codes.
constexpr const char* kPasteOn = "\033[?2004h";
constexpr const char* kPasteOff = "\033[?2004l";
constexpr int kPasteBegin = 0x7E00, kPasteEnd = 0x7E01;

std::string cap(const char* name) {
  const char* s = tigetstr(name);
  // tigetstr() answers (char*)-1 for a name that is no string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

// Asks the terminal whether it speaks UTF-8: a two-byte character and a
// cursor report; a UTF-8 terminal has moved one column, an 8-bit one two.
// Nothing when it does not answer within a moment. The probe is erased.
std::optional<bool> probeUtf8(int inFd, int outFd) {
  struct termios saved {};
  if (tcgetattr(inFd, &saved) != 0) return std::nullopt;
  struct termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(inFd, TCSANOW, &raw);
  const char probe[] = "\r\xC3\xA9\033[6n";
  std::optional<bool> answer;
  if (write(outFd, probe, sizeof probe - 1) == static_cast<ssize_t>(sizeof probe - 1)) {
    std::string got;
    const double until = monotonicSeconds() + 0.5;
    while (got.find('R') == std::string::npos && got.size() < 64) {
      const int ms = static_cast<int>((until - monotonicSeconds()) * 1000);
      struct pollfd p {
        inFd, POLLIN, 0
      };
      if (ms <= 0 || poll(&p, 1, ms) <= 0) break;
      char buf[64];
      const ssize_t n = read(inFd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    // ESC [ row ; col R
    const size_t semi = got.rfind(';'), r = got.rfind('R');
    if (semi != std::string::npos && r != std::string::npos && r > semi + 1) {
      const int col = std::atoi(got.c_str() + semi + 1);
      if (col == 2 || col == 3) answer = col == 2;
    }
  }
  [[maybe_unused]] const ssize_t n = write(outFd, "\r\033[K", 4);
  tcsetattr(inFd, TCSANOW, &saved);
  return answer;
}

// For a terminal that does not speak UTF-8: the PC's lines, shades and
// signs through the terminal's own alternate characters (the letter of the
// VT100 line-drawing set, 0 for none), and a letter of ASCII for the rest
// (the accented letters as their base letter).
struct EightBitGlyph {
  char acs;
  char ascii;
};

EightBitGlyph eightBitGlyph(int code) {
  // 128..175: the letters and signs of the upper half.
  static constexpr char kHigh[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>";
  if (code < 32) {
    // The glyphs of the control codes.
    static constexpr char kLow[] = " @@h*%%*#o#mfdd*><|!PS_|^v><L-^v";
    switch (code) {
      case 4:
        return {'`', '*'};  // ♦
      case 16:
      case 26:
        return {'+', '>'};  // ► →
      case 17:
      case 27:
        return {',', '<'};  // ◄ ←
      case 24:
      case 30:
        return {'-', '^'};  // ↑ ▲
      case 25:
      case 31:
        return {'.', 'v'};  // ↓ ▼
      default:
        return {0, kLow[code]};
    }
  }
  if (code < 127) return {0, static_cast<char>(code)};
  if (code == 127) return {0, '^'};
  if (code == 156) return {'}', 'L'};  // £
  if (code < 176) return {0, kHigh[code - 128]};
  if (code <= 178) return {'a', '#'};                 // ░ ▒ ▓
  if (code >= 219 && code <= 223) return {'0', '#'};  // █ ▄ ▌ ▐ ▀
  if (code >= 179 && code <= 218) {
    // The box lines, single and double alike, by their shape.
    static constexpr char kBox[] = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
    const char a = kBox[code - 179];
    const char plain = a == 'q' ? '-' : a == 'x' ? '|' : '+';
    return {a, plain};
  }
  switch (code) {
    case 227:
      return {'{', 'p'};  // π
    case 241:
      return {'g', '+'};  // ±
    case 242:
      return {'z', '>'};  // ≥
    case 243:
      return {'y', '<'};  // ≤
    case 248:
      return {'f', 'o'};  // °
    case 249:
    case 250:
      return {'~', '.'};  // ∙ ·
    case 254:
      return {'0', '#'};  // ■
    case 255:
      return {0, ' '};
    default:
      break;
  }
  static constexpr char kGreek[] = "aBGpSsutFOOd8fen=+><()/~o..vn2#";
  return {0, kGreek[code - 224]};
}

}  // namespace

int nearest256(uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  int best = 16;
  long bestDist = -1;
  for (int i = 16; i < 256; ++i) {
    const uint32_t c = table256(i);
    const long dr = static_cast<long>(c >> 16 & 0xFF) - r,
               dg = static_cast<long>(c >> 8 & 0xFF) - g, db = static_cast<long>(c & 0xFF) - b;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

std::string terminalKeyText(int ch, bool isKeyCode) {
  if (isKeyCode) {
    if (ch >= KEY_F(1) && ch <= KEY_F(10)) return extendedKey(scan::kF1 + (ch - KEY_F(1)));
    switch (ch) {
      case KEY_UP:
        return extendedKey(scan::kUp);
      case KEY_DOWN:
        return extendedKey(scan::kDown);
      case KEY_LEFT:
        return extendedKey(scan::kLeft);
      case KEY_RIGHT:
        return extendedKey(scan::kRight);
      case KEY_HOME:
      case KEY_A1:
        return extendedKey(scan::kHome);
      case KEY_END:
      case KEY_C1:
      case KEY_SELECT:
        return extendedKey(scan::kEnd);
      case KEY_PPAGE:
      case KEY_A3:
        return extendedKey(scan::kPgUp);
      case KEY_NPAGE:
      case KEY_C3:
        return extendedKey(scan::kPgDn);
      case KEY_IC:
        return extendedKey(scan::kIns);
      case KEY_DC:
        return extendedKey(scan::kDel);
      case KEY_BACKSPACE:
        return "\b";
      case KEY_ENTER:
        return "\r";
      default:
        return {};
    }
  }
  if (ch == '\n' || ch == '\r') return "\r";
  if (ch == 127 || ch == 8) return "\b";
  if (ch <= 0) return {};  // Ctrl-Space: no key text of its own
  if (ch < 128) return std::string(1, static_cast<char>(ch));
  // A character of the upper half of CP437 (é is 130); glyphs of the control
  // codes (☺ is 1) type nothing.
  const int code = unicodeToCp437(static_cast<char32_t>(ch));
  if (code < 128) return {};
  return std::string(1, static_cast<char>(code));
}

// ---------------------------------------------------------------- set-up

struct TerminalHost::Curses {
  SCREEN* screen = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  bool altScreen = false;  // the terminal has a separate full-screen page
  std::string setaf, setab, bold, sgr0, smacs, rmacs;
  std::array<wchar_t, 256> glyph{};
  // A_ALTCHARSET for a glyph drawn with the terminal's own line drawing.
  std::array<attr_t, 256> glyphAttrs{};
};

TerminalHost::TerminalHost(TerminalConfig config) : config_(std::move(config)) {
  if (!isatty(config_.inFd) || !isatty(config_.outFd))
    throw std::runtime_error(
        "the terminal front end needs a terminal on standard input and output");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
    throw std::runtime_error("the terminal front end needs TERM set to a real terminal");

  // The glyphs are Unicode. A locale that is not UTF-8 may still sit in a
  // UTF-8 terminal (ssh does not always bring the locale along): the
  // terminal is asked, and one that does not answer is taken to speak it.
  setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    if (probeUtf8(config_.inFd, config_.outFd).value_or(true))
      setlocale(LC_CTYPE, "C.UTF-8");
    else
      eightBit_ = true;
  }

  curses_ = std::make_unique<Curses>();
  for (int i = 0; i < 256; ++i) {
    const char32_t u = cp437ToUnicode(static_cast<uint8_t>(i));
    curses_->glyph[static_cast<size_t>(i)] = i == 0 ? L' ' : static_cast<wchar_t>(u);
  }

  // Ours come first, so ncurses keeps its own handlers out.
  beginSignalWatch(config_.inFd, config_.outFd, config_.handleSignals, config_.quitEnds);

  curses_->in = fdopen(dup(config_.inFd), "r");
  curses_->out = fdopen(dup(config_.outFd), "w");
  if (curses_->in) setvbuf(curses_->in, nullptr, _IONBF, 0);
  const std::string description = termDescription(term, config_.outFd);
  curses_->screen = curses_->in && curses_->out
                        ? newterm(description.c_str(), curses_->out, curses_->in)
                        : nullptr;
  if (curses_->screen == nullptr) {
    if (config_.handleSignals) removeSignalHandlers();
    if (curses_->in) fclose(curses_->in);
    if (curses_->out) fclose(curses_->out);
    throw std::runtime_error(
        std::string("cannot use the terminal '") + term +
        "': this machine has no terminfo description of it (install it, on Debian the package "
        "ncurses-term or the terminal's own -terminfo package, or run with TERM=xterm-256color)");
  }
  set_term(curses_->screen);
  active_ = true;
  if (eightBit_) setupEightBitGlyphs();

  cbreak();  // Ctrl-C and Ctrl-Z still reach us as signals
  // Ctrl-S and Ctrl-Q are keys, not the terminal's flow control: with it on,
  // Ctrl-S would freeze the output until Ctrl-Q. The shell's modes (saved
  // above) get it back.
  if (struct termios t{}; tcgetattr(config_.inFd, &t) == 0) {
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    tcsetattr(config_.inFd, TCSANOW, &t);
  }
  def_prog_mode();  // what reset_prog_mode() puts back after a stop
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  leaveok(stdscr, TRUE);
  // Without a way to hide the cursor (vt100) it is parked outside the
  // picture instead of staying at the last cell written.
  canHideCursor_ = curs_set(0) != ERR;
  if (!canHideCursor_) leaveok(stdscr, FALSE);
  cursorShown_ = 0;
  if (config_.mouse) {
    // Presses and releases as they come (no clicks made up after a wait),
    // and the moves in between, so a drag can be followed.
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON2_PRESSED | BUTTON2_RELEASED |
                  BUTTON3_PRESSED | BUTTON3_RELEASED | REPORT_MOUSE_POSITION,
              nullptr);
    mouseinterval(0);
  }

  // Sequences some terminal descriptions lack (xterm-style Home/End under
  // tmux or screen, the arrows in both cursor modes, the vt220 keys).
  static const struct {
    const char* seq;
    int code;
  } kAlternatives[] = {
      {"\033[H", KEY_HOME},    {"\033[F", KEY_END},    {"\033OH", KEY_HOME},
      {"\033OF", KEY_END},     {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},
      {"\033[7~", KEY_HOME},   {"\033[8~", KEY_END},   {"\033[A", KEY_UP},
      {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},  {"\033[D", KEY_LEFT},
      {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},
      {"\033OD", KEY_LEFT},    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},
      {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE}, {"\033OP", KEY_F(1)},
      {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
      {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)},
      {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},
      {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)}, {"\033[20~", KEY_F(9)},
      {"\033[21~", KEY_F(10)}, {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},
      {"\033[[C", KEY_F(3)},   {"\033[[D", KEY_F(4)},  {"\033[[E", KEY_F(5)},
  };
  for (const auto& a : kAlternatives)
    if (key_defined(a.seq) == 0) define_key(a.seq, a.code);
  define_key("\033[200~", kPasteBegin);
  define_key("\033[201~", kPasteEnd);

  setupColours();

  // What a crash writes before it dies: leave the full-screen page, plain
  // attributes, the cursor back, the keypad back in its normal mode.
  const std::string smcup = cap("smcup");
  curses_->altScreen = !smcup.empty();
  std::string reset = kPasteOff + cap("rmcup") + cap("sgr0") + cap("cnorm") + cap("rmkx") + "\r\n";
  // The mouse reports off again (xterm's modes, which ncurses turns on).
  if (config_.mouse) reset += "\033[?1000l\033[?1002l\033[?1003l\033[?1006l";
  setCrashResetText(reset);
  curses_->setaf = cap("setaf");
  curses_->setab = cap("setab");
  curses_->bold = cap("bold");
  curses_->sgr0 = cap("sgr0");
  curses_->smacs = cap("smacs");
  curses_->rmacs = cap("rmacs");
  if (eightBit_) {
    notice_ = "not a UTF-8 terminal: some signs are drawn as letters";
    noticeUntil_ = monotonicSeconds() + 5.0;
  }

  sizeOk_ = sizeEnough();
  werase(stdscr);
  wnoutrefresh(stdscr);
  doupdate();
  if (config_.mouse) {
    // ncurses asks xterm-like terminals for presses and releases only; the
    // button-event mode, asked for after it, adds the moves while a button
    // is held.
    fflush(curses_->out);
    [[maybe_unused]] ssize_t n = write(config_.outFd, "\033[?1002h", 8);
  }
  setBracketedPaste(true);
}

void TerminalHost::setupEightBitGlyphs() {
  for (int i = 0; i < 256; ++i) {
    const auto at = static_cast<size_t>(i);
    // What the locale's own character set has (Latin-1's letters) is drawn
    // as it is; the rest through the line drawing, else as a letter.
    char mb[MB_LEN_MAX];
    mbstate_t st{};
    const wchar_t u = curses_->glyph[at];
    if (u < 127 || (u >= 160 && wcrtomb(mb, u, &st) != static_cast<size_t>(-1))) continue;
    const EightBitGlyph g = eightBitGlyph(i);
    const chtype line = g.acs != 0 ? NCURSES_ACS(g.acs) : 0;
    if (line != 0 && (line & A_ALTCHARSET) != 0) {
      curses_->glyph[at] = static_cast<wchar_t>(line & A_CHARTEXT);
      curses_->glyphAttrs[at] = A_ALTCHARSET;
    } else {
      curses_->glyph[at] = static_cast<wchar_t>(g.ascii);
    }
  }
}

void TerminalHost::parkCursor() {
  // Beside the picture where the terminal is wider, else below it, else
  // in the bottom-right corner.
  if (COLS > kCols)
    wmove(stdscr, 0, kCols);
  else if (LINES > kRows)
    wmove(stdscr, kRows, 0);
  else
    wmove(stdscr, LINES - 1, COLS - 1);
}

void TerminalHost::setBracketedPaste(bool on) {
  std::fputs(on ? kPasteOn : kPasteOff, curses_->out);
  std::fflush(curses_->out);
}

void TerminalHost::setupColours() {
  colourMode_ = ColourMode::Mono;
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 256 && config_.palette != Palette::Terminal && COLOR_PAIRS >= 128)
      colourMode_ = ColourMode::Vga;
    else if (COLORS >= 16 && COLOR_PAIRS >= 128)
      colourMode_ = ColourMode::Terminal16;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
      colourMode_ = ColourMode::Terminal8;
  }
  for (int i = 0; i < 16; ++i) {
    switch (colourMode_) {
      case ColourMode::Vga:
        colours_[static_cast<size_t>(i)] = nearest256(kVgaPalette[i]);
        break;
      case ColourMode::Terminal16:
        colours_[static_cast<size_t>(i)] = kPcToAnsi[i & 7] + (i & 8);
        break;
      default:
        colours_[static_cast<size_t>(i)] = kPcToAnsi[i & 7];
        break;
    }
  }
  if (colourMode_ == ColourMode::Mono) return;
  // Pair 0 is light grey on black, the PC's attribute 7: what ncurses
  // erases and the area outside the 80 x 25 cells. The cells themselves
  // draw attribute 7 with a pair of its own where the terminal has one
  // more: a change to pair 0 costs ncurses a reset of all attributes
  // besides the two colours.
  assume_default_colors(colourOf(7), colourOf(0));
  const int nf = colourMode_ == ColourMode::Terminal8 ? 8 : 16;
  greyPair_ = 0;
  if (COLOR_PAIRS > 8 * nf && init_extended_pair(8 * nf, colourOf(7), colourOf(0)) == OK)
    greyPair_ = 8 * nf;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < nf; ++fg) {
      const int pair = pairFor(fg, bg);
      if (pair != 0 && pair != greyPair_) init_extended_pair(pair, colourOf(fg), colourOf(bg));
    }
}

int TerminalHost::colourOf(int pcColour) const {
  return colours_[static_cast<size_t>(pcColour & 15)];
}

int TerminalHost::pairFor(int fg, int bg) const {
  if (colourMode_ == ColourMode::Mono) return 0;
  const int nf = colourMode_ == ColourMode::Terminal8 ? 8 : 16;
  const int n = bg * nf + (fg % nf);
  // Light grey on black (7) has the pair past the others (or pair 0);
  // black on black (0) takes 7, as pair 0 is fixed.
  if (n == 7) return greyPair_;
  if (n == 0) return 7;
  return n;
}

bool TerminalHost::Shown::looksLike(const Shown& o) const {
  if (!valid || !o.valid || ch != o.ch) return false;
  if (ch == L' ' || ch == L'\u00A0')
    return bg == o.bg && (attrs & A_REVERSE) == (o.attrs & A_REVERSE);
  return fg == o.fg && bg == o.bg && attrs == o.attrs;
}

TerminalHost::~TerminalHost() { shutdown(false); }

// ---------------------------------------------------------------- time

double TerminalHost::now() {
  checkSignals();
  return monotonicSeconds();
}

double TerminalHost::timeOfDay() {
  checkSignals();
  return localTimeOfDay();
}

bool TerminalHost::blinkDark() const {
  // The PC's blink, by the same clock as the pictures of the window and the page.
  return blinkHiddenAt(monotonicSeconds());
}

// ---------------------------------------------------------------- signals

void TerminalHost::checkSignals() {
  if (!active_) return;
  if (const int sig = pendingExitSignal(); sig != 0) throw ProgramExit{128 + sig};
  if (takeSuspendRequest()) suspend();
  if (takeContinueRequest()) {
    // Continued after a stop from outside: the shell may have put its own
    // modes in meanwhile (echo, line editing, the keypad's normal mode).
    resumeModes();
    handleResize();
  }
  if (takeRedrawRequest()) handleResize();
}

void TerminalHost::suspend() {
  setBracketedPaste(false);
  endwin();  // the shell's modes back, the normal page shown
  restoreShellModes(config_.inFd);
  stopUntilContinued();
  setBracketedPaste(true);
  handleResize();  // the size may have changed meanwhile; everything is drawn again
}

void TerminalHost::resumeModes() {
  reset_prog_mode();  // the game's modes: no echo, no line editing
  const std::string smkx = cap("smkx");
  if (!smkx.empty()) putp(smkx.c_str());
  if (cursorShown_ >= 0) curs_set(cursorShown_);
  setBracketedPaste(true);
  if (config_.mouse) {
    fflush(curses_->out);
    [[maybe_unused]] ssize_t n = write(config_.outFd, "\033[?1002h", 8);
  }
}

void TerminalHost::handleResize() {
  struct winsize ws {};
  if (ioctl(config_.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  sizeOk_ = sizeEnough();
  noticeShown_ = false;
  fullRedraw_ = true;
  clearok(curscr, TRUE);
  render();
}

bool TerminalHost::sizeEnough() const { return LINES >= config_.minRows && COLS >= kCols; }

int TerminalHost::rows() const { return LINES; }

// ---------------------------------------------------------------- keys

void TerminalHost::pumpInput(KeyBuffer& keys) {
  checkSignals();
  if (shake_.on) endShake();
  if (!active_) return;
  for (;;) {
    wint_t wc = 0;
    const int r = wget_wch(stdscr, &wc);
    if (r == ERR) break;
    if (r == KEY_CODE_YES && wc == KEY_MOUSE) {
      MEVENT ev{};
      if (getmouse(&ev) != OK || !config_.mouse) continue;
      TerminalMouse m;
      m.row = ev.y + 1 + dy_;
      m.col = ev.x + 1 + dx_;
      const mmask_t b = ev.bstate;
      if (b & (BUTTON1_PRESSED | BUTTON2_PRESSED | BUTTON3_PRESSED)) {
        m.kind = TerminalMouse::kPress;
        m.button = (b & BUTTON1_PRESSED) ? 1 : (b & BUTTON2_PRESSED) ? 2 : 3;
      } else if (b & (BUTTON1_RELEASED | BUTTON2_RELEASED | BUTTON3_RELEASED)) {
        m.kind = TerminalMouse::kRelease;
        m.button = (b & BUTTON1_RELEASED) ? 1 : (b & BUTTON2_RELEASED) ? 2 : 3;
      } else {
        m.kind = TerminalMouse::kMove;
      }
      if (sizeOk_) mouse_.push_back(m);
      continue;
    }
    const bool isKeyCode = r == KEY_CODE_YES;
    if (isKeyCode && (wc == kPasteBegin || wc == kPasteEnd)) {
      pasting_ = wc == kPasteBegin;
      pastedCr_ = false;
      continue;
    }
    // While the terminal is too small the player sees only the notice:
    // keys typed then would play blind, so they are dropped.
    if (!sizeOk_) continue;
    std::string text;
    if (!isKeyCode && wc == 27 && !pasting_) {
      // Alt with a key: the terminal sends Esc and the key, together (ncurses
      // hands back the key at once when it came inside the escape delay).
      // It is the PC's Alt key, never an Esc and then the key.
      wint_t next = 0;
      const int r2 = wget_wch(stdscr, &next);
      if (r2 == ERR) {
        text = std::string(1, '\x1b');  // Esc on its own
      } else if (r2 == KEY_CODE_YES) {
        // Alt with a function key or an arrow is dropped (the game has no
        // use for the PC's Alt there); what is no key (a paste, the mouse)
        // is read as it comes, after a plain Esc.
        if (next == kPasteBegin || next == kPasteEnd || next == KEY_MOUSE || next == KEY_RESIZE) {
          ungetch(static_cast<int>(next));
          text = std::string(1, '\x1b');
        }
      } else if (next == 27) {
        unget_wch(next);  // Esc twice: the first on its own
        text = std::string(1, '\x1b');
      } else if (next == '[' || next == 'O') {
        // A key's sequence ncurses does not know (Shift+F5 where the
        // terminal's description lacks it): dropped whole, so none of its
        // letters is typed (its P would pause the game).
        dropSequence(next == '[');
      } else {
        text = altKey(static_cast<char32_t>(next));
      }
    } else {
      text = terminalKeyText(static_cast<int>(wc), isKeyCode);
    }
    if (pasting_) {
      // A pasted text is typed whole, as room frees in the buffer; its
      // line ends (CR, LF or CR LF) are one Enter each.
      const bool lf = !isKeyCode && wc == L'\n';
      if (!(lf && pastedCr_) && !text.empty()) keys.type(text);
      pastedCr_ = !isKeyCode && wc == L'\r';
      continue;
    }
    if (!text.empty()) typeKey(keys, text);
  }
  checkNotice();
  if (anyBlink_ && config_.blink == Blink::Host && blinkDark() != blinkPhaseShown_) render();
}

void TerminalHost::dropSequence(bool csi) {
  // What came with it: a CSI's parameters and intermediates (20h..3Fh) up
  // to its final byte (40h..7Eh), an SS3's one final byte.
  for (;;) {
    wint_t wc = 0;
    const int r = wget_wch(stdscr, &wc);
    if (r == ERR) return;
    if (r == KEY_CODE_YES) {
      ungetch(static_cast<int>(wc));
      return;
    }
    if (!csi || wc >= 0x40 || wc < 0x20) return;
  }
}

void TerminalHost::typeKey(KeyBuffer& keys, const std::string& text) {
  const std::string* bound = config_.bindings.forTerminalKey(text);
  const std::string& key = bound ? *bound : text;
  if (config_.volume && config_.volume->take(key)) {
    showNotice(config_.volume->notice(), kVolumeNoticeSeconds);
    return;
  }
  keys.push(key);  // a full buffer drops it, as on a PC
}

void TerminalHost::showNotice(const std::string& text, double seconds) {
  notice_ = text;
  noticeUntil_ = now() + seconds;
  render();
}

void TerminalHost::noticeWhenKnown(std::function<std::optional<std::string>()> ask,
                                   double seconds) {
  pendingNotice_ = std::move(ask);
  pendingSeconds_ = seconds;
}

void TerminalHost::checkNotice() {
  if (pendingNotice_) {
    if (const std::optional<std::string> text = pendingNotice_()) {
      pendingNotice_ = nullptr;
      if (!text->empty()) showNotice(*text, pendingSeconds_);
    }
  }
  if (noticeUntil_ > 0 && now() >= noticeUntil_) {
    noticeUntil_ = 0;
    notice_.clear();
    render();  // the line as the game has it
  }
}

std::vector<TerminalMouse> TerminalHost::takeMouse() {
  std::vector<TerminalMouse> out;
  out.swap(mouse_);
  return out;
}

void TerminalHost::waitUntil(double deadline) {
  checkSignals();
  if (shake_.on) endShake();
  if (!active_) return;
  for (;;) {
    const double t = now();
    if (t >= deadline) return;
    double wakeAt = deadline;
    const bool blinking = anyBlink_ && config_.blink == Blink::Host && sizeOk_;
    if (blinking) wakeAt = std::min(wakeAt, nextBlinkChange(t) + 1e-4);
    if (noticeUntil_ > 0) wakeAt = std::min(wakeAt, noticeUntil_ + 1e-4);
    // A notice not known yet (whether a sound device opened) is asked
    // about ten times a second until it is.
    if (pendingNotice_) wakeAt = std::min(wakeAt, t + 0.1);
    // No deadline (the game waits for a key alone): no timeout either.
    const int ms = std::isinf(wakeAt) ? -1 : waitMilliseconds(wakeAt - t);
    struct pollfd fds[2] = {{config_.inFd, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    const int n = poll(fds, signalWakeFd() >= 0 ? 2 : 1, ms);
    if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // The terminal is gone: end as a hangup does.
      throw ProgramExit{128 + SIGHUP};
    }
    if (n > 0 && (fds[1].revents & POLLIN)) drainSignalWake();
    checkSignals();
    if (n > 0 && (fds[0].revents & POLLIN)) return;  // a key may be waiting
    if (blinking && blinkDark() != blinkPhaseShown_) render();
    checkNotice();
  }
}

// ---------------------------------------------------------------- screen

void TerminalHost::present(const TextScreen& screen, const DisplayState& display) {
  // No signal check here: the last picture is presented after the game has
  // ended, also when a signal ended it.
  shake_.on = false;
  page_ = screen.visible();
  display_ = display;
  havePage_ = true;
  render();
}

void TerminalHost::showSizeNotice() {
  if (noticeShown_) return;
  werase(stdscr);
  const std::string text = "QOR needs an 80 x " + std::to_string(config_.minRows) +
                           " terminal (this one is " + std::to_string(COLS) + " x " +
                           std::to_string(LINES) + ")";
  const int col = std::max(0, (COLS - static_cast<int>(text.size())) / 2);
  mvwaddnstr(stdscr, LINES / 2, col, text.c_str(), COLS - col);
  if (!config_.sizeHint.empty() && LINES / 2 + 1 < LINES) {
    const int hintCol = std::max(0, (COLS - static_cast<int>(config_.sizeHint.size())) / 2);
    mvwaddnstr(stdscr, LINES / 2 + 1, hintCol, config_.sizeHint.c_str(), COLS - hintCol);
  }
  if (cursorShown_ != 0) {
    curs_set(0);
    cursorShown_ = 0;
  }
  leaveok(stdscr, canHideCursor_ ? TRUE : FALSE);
  if (!canHideCursor_) parkCursor();
  wnoutrefresh(stdscr);
  doupdate();
  noticeShown_ = true;
  fullRedraw_ = true;  // the picture comes back whole
}

void TerminalHost::render() {
  if (!active_) return;
  if (!sizeOk_) {
    showSizeNotice();
    return;
  }
  if (!havePage_) return;
  // The shake's register 8: the preset row scan moves the picture up by
  // whole character rows (14 or 16 scan lines each), the byte panning left
  // by up to 3 columns.
  const int reg = shake_.on ? shake_.value : display_.crtPresetRowScan;
  const int cellLines = display_.scanLines == 350 ? 14 : 16;
  const int dy = std::min(2, (reg & 0x1F) / cellLines), dx = (reg >> 5) & 3;
  if (dy != dy_ || dx != dx_) {
    dy_ = dy;
    dx_ = dx;
    fullRedraw_ = true;
  }
  if (fullRedraw_) {
    werase(stdscr);
    for (auto& row : shown_)
      for (auto& s : row) s.valid = false;
  }
  const bool dark = config_.blink == Blink::Host && blinkDark();
  blinkPhaseShown_ = dark;
  bool anyBlink = false;
  // A blank shows only its background, so it is drawn in the colours
  // already in effect: the foreground of the cell before it when that has
  // the same background, else that of the next cell of the row that shows
  // a character on the same background. A run of blanks between items then
  // needs no colour change of its own.
  uint8_t carryFg = 7, carryBg = 0;
  // A notice stands over the top line's right end, black on grey.
  Page page = page_;
  overlayNotice(page, notice_);
  for (int r = 0; r < kRows; ++r) {
    const auto& row = page[static_cast<size_t>(r)];
    std::array<wchar_t, kCols> drawn{};
    for (int c = 0; c < kCols; ++c) {
      const Cell cell = row[static_cast<size_t>(c)];
      drawn[static_cast<size_t>(c)] = (cell.attr & 0x80) && dark ? L' ' : curses_->glyph[cell.ch];
    }
    auto isBlank = [&](int c) {
      const wchar_t ch = drawn[static_cast<size_t>(c)];
      return ch == L' ' || ch == L'\u00A0';
    };
    std::array<int, kCols + 1> nextSolid{};  // the first cell at or after c that is not blank
    nextSolid[kCols] = -1;
    for (int c = kCols - 1; c >= 0; --c)
      nextSolid[static_cast<size_t>(c)] = isBlank(c) ? nextSolid[static_cast<size_t>(c) + 1] : c;
    for (int c = 0; c < kCols; ++c) {
      const Cell cell = row[static_cast<size_t>(c)];
      const bool blinks = (cell.attr & 0x80) != 0;
      anyBlink = anyBlink || blinks;
      Shown want;
      want.valid = true;
      want.ch = drawn[static_cast<size_t>(c)];
      want.bg = static_cast<uint8_t>((cell.attr >> 4) & 7);
      want.fg = static_cast<uint8_t>(cell.attr & 15);
      const bool blank = isBlank(c);
      if (blank) {
        want.fg = carryFg;
        const int next = nextSolid[static_cast<size_t>(c)];
        if (carryBg != want.bg && next >= 0 &&
            ((row[static_cast<size_t>(next)].attr >> 4) & 7) == want.bg)
          want.fg = static_cast<uint8_t>(row[static_cast<size_t>(next)].attr & 15);
      }
      if (colourMode_ == ColourMode::Terminal8 && want.fg >= 8) want.attrs |= A_BOLD;
      if (colourMode_ == ColourMode::Mono) {
        if (want.fg >= 8) want.attrs |= A_BOLD;
        if (want.bg != 0) want.attrs |= A_REVERSE;
      }
      if (blinks && config_.blink == Blink::Terminal && !blank) want.attrs |= A_BLINK;
      if (!blank && !(blinks && dark)) want.attrs |= curses_->glyphAttrs[cell.ch];
      Shown& have = shown_[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (have.looksLike(want)) {
        carryFg = have.fg;  // what the terminal holds there stays
        carryBg = have.bg;
        continue;
      }
      have = want;
      carryFg = want.fg;
      carryBg = want.bg;
      const int y = r - dy_, x = c - dx_;
      if (y < 0 || x < 0 || y >= LINES) continue;
      const wchar_t text[2] = {want.ch, L'\0'};
      cchar_t cc;
      setcchar(&cc, text, want.attrs, static_cast<short>(pairFor(want.fg, want.bg)), nullptr);
      mvwadd_wch(stdscr, y, x, &cc);
    }
  }
  anyBlink_ = anyBlink;
  fullRedraw_ = false;

  const int wantCursor = display_.cursorVisible ? 1 : 0;
  if (wantCursor != cursorShown_) {
    curs_set(wantCursor);
    cursorShown_ = wantCursor;
  }
  leaveok(stdscr, wantCursor || !canHideCursor_ ? FALSE : TRUE);
  if (wantCursor) {
    const int y = display_.cursorRow - 1 - dy_, x = std::min(display_.cursorCol, kCols) - 1 - dx_;
    if (y >= 0 && x >= 0) wmove(stdscr, y, x);
  } else if (!canHideCursor_) {
    parkCursor();
  }
  wnoutrefresh(stdscr);
  doupdate();
}

// ---------------------------------------------------------------- the shake

void TerminalHost::crtWrite(int reg, int value) {
  if (reg != 8 || !active_) return;
  if (shake_.write(value, [this] { return now(); })) render();
}

void TerminalHost::endShake() {
  shake_.on = false;
  render();  // back in place (or where the register now says)
}

// ---------------------------------------------------------------- the end

std::string TerminalHost::lastScreenText() const {
  // The last picture written again on the terminal's normal page, as a DOS
  // program's last screen stays: rows up to the last one holding anything.
  int last = -1;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const Cell cell = page_[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if ((cell.ch != 32 && cell.ch != 0 && cell.ch != 255) || (cell.attr & 0x70) != 0) last = r;
    }
  std::string out;
  for (int r = 0; r <= last; ++r) {
    int end = kCols;
    while (end > 0) {
      const Cell cell = page_[static_cast<size_t>(r)][static_cast<size_t>(end - 1)];
      if ((cell.ch == 32 || cell.ch == 0 || cell.ch == 255) && (cell.attr & 0x70) == 0)
        --end;
      else
        break;
    }
    int attr = -1;
    for (int c = 0; c < end; ++c) {
      const Cell cell = page_[static_cast<size_t>(r)][static_cast<size_t>(c)];
      const int a = cell.attr & 0x7F;
      if (a != attr && colourMode_ != ColourMode::Mono && !curses_->setaf.empty()) {
        attr = a;
        const int fg = a & 15, bg = (a >> 4) & 7;
        out += curses_->sgr0;
        // On the terminal's own page the PC's black is the terminal's own
        // background, and grey or white text on it the terminal's own
        // colour: a light terminal shows no black strips after the game.
        if (bg != 0 || (fg != 7 && fg != 15)) {
          if (colourMode_ == ColourMode::Terminal8 && fg >= 8) out += curses_->bold;
          out += tiparm(curses_->setaf.c_str(),
                        colourOf(colourMode_ == ColourMode::Terminal8 ? fg & 7 : fg));
        }
        if (bg != 0) out += tiparm(curses_->setab.c_str(), colourOf(bg));
      }
      const wchar_t wc = curses_->glyph[cell.ch];
      if (curses_->glyphAttrs[cell.ch] & A_ALTCHARSET) {
        out += curses_->smacs;
        out += static_cast<char>(wc);
        out += curses_->rmacs;
        continue;
      }
      char buf[MB_LEN_MAX];
      mbstate_t st{};
      const size_t n = wcrtomb(buf, wc, &st);
      out.append(buf, n != static_cast<size_t>(-1) ? n : 0);
      if (n == static_cast<size_t>(-1)) out += '?';
    }
    out += curses_->sgr0;
    out += "\r\n";
  }
  return out;
}

void TerminalHost::shutdown(bool keepScreen) {
  if (!active_) return;
  active_ = false;
  setBracketedPaste(false);
  if (config_.mouse) {
    fflush(curses_->out);
    [[maybe_unused]] ssize_t n = write(config_.outFd, "\033[?1002l", 8);
  }
  if (!curses_->altScreen && havePage_) {
    // No separate page: the picture stays as it is; the shell goes on below.
    int last = 0;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        if (page_[static_cast<size_t>(r)][static_cast<size_t>(c)].ch > 32) last = r;
    wmove(stdscr, std::min(last + 1, LINES - 1), 0);
    leaveok(stdscr, FALSE);
    wrefresh(stdscr);
  }
  endwin();
  std::string text;
  if (keepScreen && curses_->altScreen && havePage_) text = lastScreenText();
  fflush(curses_->out);
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(config_.outFd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  restoreShellModes(config_.inFd);
  delscreen(curses_->screen);
  curses_->screen = nullptr;
  fclose(curses_->in);
  fclose(curses_->out);
  endSignalWatch(config_.handleSignals);
}

}  // namespace qor
