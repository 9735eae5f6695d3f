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
// Every long option is one row of the table in options.cpp, with every
// fact about it: its name, its value's name and help text, whether it may
// stand in the settings file, whether its value is a path (made absolute
// where the player started before --demo changes folder), whether a
// recording keeps it (the value in force, from the command line or the
// settings file, is what a replay runs with), its text in the manual page
// (data/man/qor.6's options section is made from the table at build time),
// and the small functions that store the value in a field of `Options`
// (`set`), give it back (`show`, for --print-config and recordings) and
// copy the field (`copy`, for a recorded option). Adding an option is one
// field below and one row there; the help text, the parser, the settings
// file, --print-config, recordings and the manual all follow from the row
// (docs/options.md says how). An option without a value is a switch:
// --NAME or --NAME=on, --no-NAME or --NAME=off. A value with a fixed set of
// names is an enum here and a table of names there, so the hosts compare
// enums, never strings; --frontend's names are the rows of the table of
// front ends (frontends.h).
//
// Settings file: $XDG_CONFIG_HOME/qor/qor.conf (else ~/.config/qor/qor.conf),
// lines of "name = value" for the options kept there ("on" or "off" for an
// option without a value), "#" comments (also after a value, behind a
// blank) and blank lines. The command line
// wins over the file; the game never writes it.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/app/remembered.h"
#include "frontend/audio/audio_output.h"
#include "frontend/host/terminal_config.h"

namespace qor {

// Whether a recording keeps an option: no; yes (a replay runs with the
// recorded value, or the default when the recording has none); unlessSet
// (the recorded value when the replay does not set one: a SoundFont may
// stand elsewhere on another machine).
enum class Recorded { no, yes, unlessSet };

struct Options {
  bool help = false;
  bool version = false;
  bool printConfig = false;
  bool demo = false;
  bool continueGame = false;      // --continue: the world's saved game, no start-up questions
  bool desktop = false;           // started by the desktop (a file manager's world, or the menu)
  std::string frontend = "auto";  // a row of the front ends' table, or "auto"
  std::optional<std::string> keys;
  std::optional<std::string> keysFile;
  double keyGap = 0.1;
  double clock = 12 * 3600.0;
  std::vector<std::string> screenDumps;
  std::string stateDump;
  Palette palette = Palette::Vga;
  Blink blink = Blink::Host;
  AudioMode audio = AudioMode::Auto;
  std::string audioFile;  // with AudioMode::Wav
  bool speakerFilter = false;
  std::string soundfont;
  std::string sharePage;  // the web page's address that qor-world share links to
  // Answers given ahead, typed at their question as the player would.
  std::optional<std::string> midi;    // the MIDI file name, without .MID
  std::optional<bool> music;          // MIDI music: yes or no
  std::optional<bool> speaker;        // PC-speaker effects: yes or no
  bool noTitle = false;               // a key for the title's wait
  std::optional<std::string> record;  // --record=FILE
  bool recordEmbed = false;
  std::optional<std::string> replay;  // --replay=FILE
  double replaySpeed = 1;
  double replayFrom = 0;  // watching: seconds of the recorded run gone by at once
  bool replayForce = false;
  std::string programVersion;  // set by main(): what recordings are stamped with
  // The window host.
  std::string font;  // a PSF file; empty: the PC's 8 x 14 font from console-data
  int scale = 0;     // 0: the largest that fits the desktop
  bool integerScaling = false;
  bool fullscreen = false;
  int screenshotScale = 0;  // 0: F12's picture as the window shows it, at 4:3
  std::string benchLog;
  bool gamepad = true;                // the window reads game controllers
  std::vector<std::string> bindings;  // "HOSTKEY:PCKEY", in their order
  int musicVolume = 100;              // 0..100
  int effectsVolume = 100;            // 0..100
  std::vector<std::string> args;      // the command tail's words
  // Where each value set came from, by option name ("from the command
  // line", "from qor.conf line N", "remembered from the last run"); a name
  // not here has its default.
  std::map<std::string, std::string> sources;
  // What the last run left (loadOptions, for a player's run); the run
  // writes it back with what changed.
  std::optional<Remembered> remembered;
  int windowWidth = 0, windowHeight = 0;  // the remembered size, when no scale is set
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

// Everything together: defaults, then what was remembered (not for a
// headless run; a damaged file is left out with a line on standard error),
// then the settings file (when it exists), then the command line. False
// with `error` set (one line).
bool loadOptions(int argc, char** argv, Options& out, std::string& error);

// The settings in force, in the settings file's format; each value that is
// not the default has a comment line above it saying where it came from.
std::string settingsText(const Options& o);

// Seconds since midnight of "HH:MM:SS" or "HH:MM:SS.hh".
std::optional<double> parseClock(const std::string& text);

std::string usageText();
// The manual page's entries of the options (roff), in the table's order.
std::string manOptionsText();

// The settings file alone applied to `out` (the editor's settings). False
// with `error` set for a bad line.
bool loadSettings(Options& out, std::string& error);

// The options a recording keeps, as (name, value) in the settings file's
// form: those not at their default.
std::vector<std::pair<std::string, std::string>> recordedOptions(const Options& o);
// A replay's options: every recorded option as the recording has it (its
// default where the recording has no line), over what `o` says. False with
// `error` set for an option or value this program does not know.
bool applyRecordedOptions(const std::vector<std::pair<std::string, std::string>>& recorded,
                          Options& o, std::string& error);

}  // namespace qor
