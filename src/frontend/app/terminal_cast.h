#pragma once
// A run as the terminal host shows it, for a terminal-cast player: the host
// draws each picture the game presents into a pseudo-terminal of 80 x 25
// (xterm's 256-colour terminal type, the terminal's own 16 colours, the
// terminal's own blink), and what it writes is kept with the time the
// picture came at. The cast is an asciicast (version 2) whose theme is the
// VGA palette, so the terminal's 16 colours are the PC's.
#include <memory>
#include <string>

#include "console/host.h"

namespace qor {

class TerminalCast : public HostLayer {
 public:
  // Throws std::runtime_error when no pseudo-terminal or no terminal host
  // can be had.
  explicit TerminalCast(Host& inner);
  ~TerminalCast() override;
  TerminalCast(const TerminalCast&) = delete;
  TerminalCast& operator=(const TerminalCast&) = delete;

  void present(const TextScreen& screen, const DisplayState& display) override;

  // The cast of everything presented so far (ends the terminal host's
  // drawing; call once, after the run).
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace qor
