#pragma once
// The command line: qor [OPTIONS] [--] [WORLD ...]. Options begin with "--"
// and come first; every word after them is the command tail.
#include <optional>
#include <string>
#include <vector>

namespace qor {

struct Options {
  bool help = false;
  bool version = false;
  std::string frontend;  // "headless", "terminal"; empty: chosen by the terminal
  std::optional<std::string> keys;
  std::optional<std::string> keysFile;
  double keyGap = 0.1;
  double clock = 12 * 3600.0;
  std::vector<std::string> screenDumps;
  std::string stateDump;
  std::string palette;         // "vga", "terminal"; empty: by the terminal's colours
  std::string blink = "host";  // "host", "terminal", "off"
  std::string audio = "auto";  // "auto", "none", "wav:FILE"
  bool speakerFilter = false;
  std::string soundfont;
  int musicVolume = 100;          // 0..100
  int effectsVolume = 100;        // 0..100
  std::vector<std::string> args;  // the command tail's words
};

// False with `error` set (one line, no program name) for an unknown option
// or a bad value.
bool parseOptions(int argc, char** argv, Options& out, std::string& error);

// Seconds since midnight of "HH:MM:SS" or "HH:MM:SS.hh".
std::optional<double> parseClock(const std::string& text);

std::string usageText();

}  // namespace qor
