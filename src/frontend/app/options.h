#pragma once
// The command line and the settings file.
//
//   qor [OPTIONS] [WORLD ...]
//
// Options follow the GNU rules (getopt_long): -h/--help, -V/--version,
// --name=value or --name value, options anywhere on the line, unique
// prefixes of long names, and "--" ends them. The words that are not
// options form the command tail, in their order.
//
// Every long option is one row of the table in options.cpp: its name, its
// value's name for the help text, the help text, whether it may stand in
// the settings file, and two small functions: `set` checks a value and
// stores it in a field of `Options`, `show` writes the field back as the
// value (for --print-config; only for options kept in the file). Adding an
// option is one field below and one row there; the help text, the parser,
// the settings file and --print-config all follow from the row. (Its line
// in the manual page, data/man/qor.6.in, is written by hand.) A value with
// a fixed set of names is an enum here and a table of names there, so the
// hosts compare enums, never strings.
//
// Settings file: $XDG_CONFIG_HOME/qor/qor.conf (else ~/.config/qor/qor.conf),
// lines of "name = value" for the options kept there ("on" or "off" for an
// option without a value), "#" comments and blank lines. The command line
// wins over the file; the game never writes it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontend/audio/audio_output.h"
#include "frontend/host/terminal_config.h"

namespace qor {

enum class Frontend { Auto, Window, Terminal, Headless };

struct Options {
  bool help = false;
  bool version = false;
  bool printConfig = false;
  bool demo = false;
  Frontend frontend = Frontend::Auto;
  std::optional<std::string> keys;
  std::optional<std::string> keysFile;
  double keyGap = 0.1;
  double clock = 12 * 3600.0;
  std::vector<std::string> screenDumps;
  std::string stateDump;
  Palette palette = Palette::Auto;
  Blink blink = Blink::Host;
  AudioMode audio = AudioMode::Auto;
  std::string audioFile;  // with AudioMode::Wav
  bool speakerFilter = false;
  std::string soundfont;
  // Answers given ahead, typed at their question as the player would.
  std::optional<std::string> midi;    // the MIDI file name, without .MID
  std::optional<bool> music;          // MIDI music: yes or no
  std::optional<bool> speaker;        // PC-speaker effects: yes or no
  bool noTitle = false;               // a key for the title's wait
  std::optional<std::string> record;  // --record=FILE
  bool recordEmbed = false;
  std::optional<std::string> replay;  // --replay=FILE
  double replaySpeed = 1;
  bool replayForce = false;
  std::string programVersion;  // set by main(): what recordings are stamped with
  // The window host.
  std::string font;  // a PSF file; empty: the PC's 8 x 14 font from console-data
  int scale = 0;     // 0: the largest that fits the desktop
  bool integerScaling = false;
  bool fullscreen = false;
  int screenshotScale = 1;
  std::string benchLog;
  int musicVolume = 100;          // 0..100
  int effectsVolume = 100;        // 0..100
  std::vector<std::string> args;  // the command tail's words
};

// The command line alone. False with `error` set (one line, no program name)
// for an unknown option or a bad value.
bool parseOptions(int argc, char** argv, Options& out, std::string& error);

// The settings file's lines applied to `out`. False with `error` set to
// "FILE:LINE: reason" for the first bad line.
bool parseSettings(const std::string& text, const std::string& fileName, Options& out,
                   std::string& error);

// Where the settings file is: $XDG_CONFIG_HOME/qor/qor.conf, else
// $HOME/.config/qor/qor.conf; empty when neither is set.
std::filesystem::path settingsPath();

// Everything together: defaults, then the settings file (when it exists),
// then the command line. False with `error` set (one line).
bool loadOptions(int argc, char** argv, Options& out, std::string& error);

// The settings in force, in the settings file's format.
std::string settingsText(const Options& o);

// Seconds since midnight of "HH:MM:SS" or "HH:MM:SS.hh".
std::optional<double> parseClock(const std::string& text);

std::string usageText();

// The option value that names a front end ("terminal", "headless", ...).
std::string frontendName(Frontend f);

}  // namespace qor
