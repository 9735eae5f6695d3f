#pragma once
// The terminal host: the game in a real terminal through ncursesw. The
// visible page is drawn in the top-left 80 x 25 cells, 80 x 24 being enough
// (CP437 glyphs as their Unicode characters, the PC's 16 foreground and 8
// background colours),
// keys become PC key texts, and the idle wait sleeps on the terminal, so a
// game at rest costs next to nothing. The terminal is put back as it was on
// every way out: the normal end, a fatal error, and every signal that ends a
// program (Ctrl-C, SIGTERM, SIGHUP, SIGPIPE, ... and a crash); Ctrl-Z
// suspends and `fg` redraws everything; continuing after a stop from
// outside puts the game's terminal modes back. Bracketed paste is on while
// the game runs: a pasted text is typed whole, as room frees in the PC's
// key buffer, while keys typed by hand keep the PC's rule.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/host.h"
#include "frontend/host/crt_shake.h"
#include "frontend/host/host_mouse.h"
#include "frontend/host/terminal_config.h"

namespace qor {

using TerminalMouse = HostMouse;

// How the PC colours reach the terminal.
enum class ColourMode {
  Vga,         // the VGA text palette through the nearest 256-colour entries
  Terminal16,  // the terminal's own 16 colours
  Terminal8,   // 8 colours; bright foregrounds in bold
  Mono,        // no colours: bright in bold, a coloured background reversed
};

class TerminalHost : public Host {
 public:
  // Throws std::runtime_error when the terminal cannot be used.
  explicit TerminalHost(TerminalConfig config);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  double now() override;
  double timeOfDay() override;
  void pumpInput(KeyBuffer& keys) override;
  void waitUntil(double deadline) override;
  void present(const TextScreen& screen, const DisplayState& display) override;
  void crtWrite(int reg, int value) override;
  void shutdown(bool keepScreen) override;

  ColourMode colourMode() const { return colourMode_; }
  // A notice over the top line's right end for `seconds`.
  void showNotice(const std::string& text, double seconds);
  // A notice known only later (whether there is a sound device): `ask` is
  // asked as the host wakes until it answers; a non-empty answer is shown.
  void noticeWhenKnown(std::function<std::optional<std::string>()> ask, double seconds);
  // The mouse events read since the last call (with TerminalConfig::mouse).
  std::vector<TerminalMouse> takeMouse();
  // The terminal's rows now (25 and more show the PC's row 25).
  int rows() const;

 private:
  // A cell as handed to ncurses: the character drawn (a blank for a
  // blinking cell in its dark half), its colours and attributes.
  struct Shown {
    wchar_t ch = 0;
    uint8_t fg = 0, bg = 0;
    uint32_t attrs = 0;  // A_BOLD, A_REVERSE, A_BLINK
    bool valid = false;
    // A blank shows only its background: its foreground may be anything.
    bool looksLike(const Shown& o) const;
  };

  void setBracketedPaste(bool on);
  void setupEightBitGlyphs();
  void parkCursor();
  void checkSignals();
  void handleResize();
  void resumeModes();
  void suspend();
  void render();
  void showSizeNotice();
  bool sizeEnough() const;
  void typeKey(KeyBuffer& keys, const std::string& text);
  void dropSequence(bool csi);
  void checkNotice();
  void endShake();
  bool blinkDark() const;
  int pairFor(int fg, int bg) const;
  int colourOf(int pcColour) const;
  void setupColours();
  std::string lastScreenText() const;

  TerminalConfig config_;
  struct Curses;
  std::unique_ptr<Curses> curses_;
  ColourMode colourMode_ = ColourMode::Mono;
  bool active_ = false;
  bool eightBit_ = false;      // the terminal does not speak UTF-8
  bool canHideCursor_ = true;  // the terminal has civis
  bool sizeOk_ = true;
  bool noticeShown_ = false;
  bool fullRedraw_ = true;
  bool havePage_ = false;
  bool anyBlink_ = false;
  bool pasting_ = false;   // between the terminal's paste brackets
  bool pastedCr_ = false;  // the last pasted character was a CR
  bool blinkPhaseShown_ = false;
  int cursorShown_ = -1;
  int dy_ = 0, dx_ = 0;  // the shake's offset as drawn
  Page page_{};
  DisplayState display_{};
  std::array<std::array<Shown, kCols>, kRows> shown_{};
  std::array<int, 16> colours_{};
  int greyPair_ = 0;  // the pair of light grey on black (attribute 7)
  CrtShake shake_;
  std::vector<TerminalMouse> mouse_;
  std::string notice_;  // over the top line's right end until noticeUntil_
  double noticeUntil_ = 0;
  std::function<std::optional<std::string>()> pendingNotice_;
  double pendingSeconds_ = 0;
};

// The key text a PC keyboard gives for what ncurses read: a key code (KEY_*)
// when `isKeyCode`, else a character. Empty for keys the PC has no text for.
std::string terminalKeyText(int ch, bool isKeyCode);

// The entry of the 256-colour table (16..255, the fixed part) nearest to a
// 0xRRGGBB colour.
int nearest256(uint32_t rgb);

}  // namespace qor
