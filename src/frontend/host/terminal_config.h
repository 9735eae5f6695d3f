#pragma once
// What the terminal host is opened with (--palette, --blink), apart from
// the host itself so that a build without it still reads these settings.
#include "frontend/host/key_bindings.h"

namespace qor {

class VolumeKeys;

// Vga: the PC's colours where the terminal has 256, else its own 16.
enum class Palette { Vga, Terminal };
enum class Blink { Host, Terminal, Off };

struct TerminalConfig {
  int inFd = 0;  // the terminal's input and output (both the same tty)
  int outFd = 1;
  Palette palette = Palette::Vga;
  Blink blink = Blink::Host;
  bool handleSignals = true;  // install the signal handlers (one host per process)
  // SIGQUIT ends the run as SIGTERM does and a second signal waits for the
  // program to end (the editor writes its rescue file first).
  bool quitEnds = false;
  bool mouse = false;            // report mouse events (takeMouse) where the terminal has them
  KeyBindings bindings;          // keys typing other PC keys, by their texts
  VolumeKeys* volume = nullptr;  // F7..F10, taken before the game sees them
  // The lines needed: the game writes rows 1..24 only (row 25 lies outside
  // the text window and nothing moves the cursor there); row 25 shows where
  // the terminal has it. A program that writes row 25 asks for 25.
  int minRows = 24;  // the text window's rows (kTextWindowRows)
  // Said with the notice that the terminal is too small (the editor: use
  // the window); empty for none.
  std::string sizeHint;
};

}  // namespace qor
