#include "frontend/app/options.h"
#include "frontend/media/input_file.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

#include "frontend/media/printable_text.h"

namespace qor {

namespace {

// One long option. `set` checks a value and stores it; on a bad value it
// returns false with `why` saying what a good one is. An option without a
// value (`value` null) gets "on" from the command line and "on" or "off"
// from the settings file. `show` gives the value in force for the settings
// file (nullopt: not set); null for options not kept there.
struct OptionRow {
  const char* name;
  char shortName;     // 0: none
  const char* value;  // the value's name in the help text; null: no value
  const char* help;
  bool kept;  // may stand in the settings file
  bool (*set)(Options& o, const std::string& value, std::string& why);
  std::optional<std::string> (*show)(const Options& o);
};

bool onOff(const std::string& v, bool& out) {
  if (v == "on" || v == "yes" || v == "true") {
    out = true;
    return true;
  }
  if (v == "off" || v == "no" || v == "false") {
    out = false;
    return true;
  }
  return false;
}
std::string onOffText(bool b) { return b ? "on" : "off"; }

bool seconds(const std::string& v, double lo, double hi, double& out) {
  char* end = nullptr;
  errno = 0;
  const double g = std::strtod(v.c_str(), &end);
  if (v.empty() || end != v.c_str() + v.size() || errno != 0 || !(g >= lo) || g > hi) return false;
  out = g;
  return true;
}

template <typename E>
struct Named {
  E value;
  const char* name;
};

template <typename E, size_t N>
bool pick(const Named<E> (&names)[N], const std::string& v, E& out) {
  for (const auto& n : names)
    if (v == n.name) {
      out = n.value;
      return true;
    }
  return false;
}

template <typename E, size_t N>
std::string nameOf(const Named<E> (&names)[N], E value) {
  for (const auto& n : names)
    if (n.value == value) return n.name;
  return {};
}

constexpr Named<Frontend> kFrontends[] = {{Frontend::Window, "window"},
                                          {Frontend::Terminal, "terminal"},
                                          {Frontend::Headless, "headless"},
                                          {Frontend::Auto, "auto"}};
constexpr Named<Palette> kPalettes[] = {
    {Palette::Vga, "vga"}, {Palette::Terminal, "terminal"}, {Palette::Auto, "auto"}};
constexpr Named<Blink> kBlinks[] = {
    {Blink::Host, "host"}, {Blink::Terminal, "terminal"}, {Blink::Off, "off"}};

// A MIDI name is typed at the prompt, so it must be a line the prompt
// takes as it stands: no comma or double quote, no control characters, no
// blanks at its ends, and short enough for the prompt's line.
bool midiName(const std::string& v) {
  if (v.size() > 60) return false;
  for (const unsigned char ch : v)
    if (ch < 32 || ch == ',' || ch == '"' || ch == 127) return false;
  return v.empty() || (v.front() != ' ' && v.back() != ' ');
}

// A whole number lo..hi, all of `v`.
bool wholeNumber(const std::string& v, int lo, int hi, int& out) {
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || end != v.c_str() + v.size() || n < lo || n > hi) return false;
  out = static_cast<int>(n);
  return true;
}

const OptionRow kRows[] = {
    {"help", 'h', nullptr, "show this text and exit", false,
     [](Options& o, const std::string&, std::string&) { return o.help = true; }, nullptr},
    {"version", 'V', nullptr, "show the version and exit", false,
     [](Options& o, const std::string&, std::string&) { return o.version = true; }, nullptr},
    {"demo", 0, nullptr, "play the bundled demo world (from any folder)", false,
     [](Options& o, const std::string&, std::string&) { return o.demo = true; }, nullptr},
    {"print-config", 0, nullptr, "show the settings in force in the settings file's form", false,
     [](Options& o, const std::string&, std::string&) { return o.printConfig = true; }, nullptr},
    // Answers ahead.
    {"midi", 0, "NAME", "answer the MIDI file question with NAME", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a MIDI file name without a comma or quote, at most 60 characters";
       if (!midiName(v)) return false;
       o.midi = v;
       return true;
     },
     [](const Options& o) { return o.midi; }},
    {"music", 0, "on|off", "answer the MIDI music question", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "on or off";
       bool b = false;
       if (!onOff(v, b)) return false;
       o.music = b;
       return true;
     },
     [](const Options& o) {
       return o.music ? std::optional<std::string>(onOffText(*o.music)) : std::nullopt;
     }},
    {"speaker", 0, "on|off", "answer the PC speaker question", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "on or off";
       bool b = false;
       if (!onOff(v, b)) return false;
       o.speaker = b;
       return true;
     },
     [](const Options& o) {
       return o.speaker ? std::optional<std::string>(onOffText(*o.speaker)) : std::nullopt;
     }},
    {"no-title", 0, nullptr, "go on past the title and the last start-up wait without a key", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "on or off";
       return onOff(v, o.noTitle);
     },
     [](const Options& o) { return std::optional<std::string>(onOffText(o.noTitle)); }},
    // Front end, picture and sound.
    {"frontend", 0, "NAME",
     "window, terminal or headless (default: the window where a desktop display is, else the "
     "terminal)",
     true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "terminal or headless";
       return pick(kFrontends, v, o.frontend);
     },
     [](const Options& o) { return std::optional<std::string>(nameOf(kFrontends, o.frontend)); }},
    {"palette", 0, "vga|terminal", "the PC's colours (default) or the terminal's 16", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "vga or terminal";
       return pick(kPalettes, v, o.palette);
     },
     [](const Options& o) { return std::optional<std::string>(nameOf(kPalettes, o.palette)); }},
    {"blink", 0, "host|terminal|off", "how blinking cells are shown", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "host, terminal or off";
       return pick(kBlinks, v, o.blink);
     },
     [](const Options& o) { return std::optional<std::string>(nameOf(kBlinks, o.blink)); }},
    {"audio", 0, "auto|none|wav:FILE", "where sound goes (default: the sound device)", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "auto, none or wav:FILE";
       if (v == "auto" || v == "none") {
         o.audio = v == "auto" ? AudioMode::Auto : AudioMode::None;
         o.audioFile.clear();
         return true;
       }
       if (v.rfind("wav:", 0) != 0 || v.size() <= 4) return false;
       o.audio = AudioMode::Wav;
       o.audioFile = v.substr(4);
       return true;
     },
     [](const Options& o) {
       return std::optional<std::string>(o.audio == AudioMode::Wav    ? "wav:" + o.audioFile
                                         : o.audio == AudioMode::None ? "none"
                                                                      : "auto");
     }},
    {"speaker-filter", 0, nullptr, "sound like a small PC speaker", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "on or off";
       return onOff(v, o.speakerFilter);
     },
     [](const Options& o) { return std::optional<std::string>(onOffText(o.speakerFilter)); }},
    {"soundfont", 0, "FILE", "the General MIDI SoundFont for MIDI music", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a SoundFont file";
       if (v.empty()) return false;
       o.soundfont = v;
       return true;
     },
     [](const Options& o) {
       return o.soundfont.empty() ? std::nullopt : std::optional<std::string>(o.soundfont);
     }},
    // The headless host.
    {"keys", 0, "SCRIPT", "keys to type (headless), e.g. 'A{Enter}{wait 2}q'", false,
     [](Options& o, const std::string& v, std::string&) {
       o.keys = v;
       return true;
     },
     nullptr},
    {"keys-file", 0, "FILE", "the key script from a file (headless)", false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a file name";
       if (v.empty()) return false;
       o.keysFile = v;
       return true;
     },
     nullptr},
    {"key-gap", 0, "SECONDS", "virtual seconds between keys (default 0.1)", false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "seconds from 0 to 3600";
       return seconds(v, 0, 3600, o.keyGap);
     },
     nullptr},
    {"clock", 0, "HH:MM:SS[.hh]", "virtual time of day at start (12:00:00)", false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "HH:MM:SS or HH:MM:SS.hh";
       const auto c = parseClock(v);
       if (c) o.clock = *c;
       return c.has_value();
     },
     nullptr},
    {"screen-dump", 0, "FILE", "at the end, the screen as FILE.txt, FILE.cells or FILE.png", false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a file ending in .txt, .cells or .png";
       if (!v.ends_with(".txt") && !v.ends_with(".cells") && !v.ends_with(".png")) return false;
       o.screenDumps.push_back(v);
       return true;
     },
     nullptr},
    {"music-volume", 0, "0..100", "loudness of the MIDI music (default 100)", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a whole number from 0 to 100";
       return wholeNumber(v, 0, 100, o.musicVolume);
     },
     [](const Options& o) { return std::optional<std::string>(std::to_string(o.musicVolume)); }},
    {"effects-volume", 0, "0..100", "loudness of the speaker's effects (default 100)", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a whole number from 0 to 100";
       return wholeNumber(v, 0, 100, o.effectsVolume);
     },
     [](const Options& o) { return std::optional<std::string>(std::to_string(o.effectsVolume)); }},
    // The window host.
    {"font", 0, "FILE", "the window's PSF console font (default: cp865-8x14 of console-data)", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a PSF font file";
       if (v.empty()) return false;
       o.font = v;
       return true;
     },
     [](const Options& o) {
       return o.font.empty() ? std::nullopt : std::optional<std::string>(o.font);
     }},
    {"scale", 0, "N", "open the window at N x 720 x 540 (default: the largest that fits)", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a whole number from 1 to 16";
       return wholeNumber(v, 1, 16, o.scale);
     },
     [](const Options& o) {
       return o.scale == 0 ? std::nullopt : std::optional<std::string>(std::to_string(o.scale));
     }},
    {"integer-scaling", 0, nullptr, "scale the window's picture by whole pixels only", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "on or off";
       return onOff(v, o.integerScaling);
     },
     [](const Options& o) { return std::optional<std::string>(onOffText(o.integerScaling)); }},
    {"fullscreen", 0, nullptr, "start the window in full screen (Alt+Enter or F11 toggles)", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "on or off";
       return onOff(v, o.fullscreen);
     },
     [](const Options& o) { return std::optional<std::string>(onOffText(o.fullscreen)); }},
    {"screenshot-scale", 0, "N", "F12's screenshots at N times 720 x 350", true,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a whole number from 1 to 16";
       return wholeNumber(v, 1, 16, o.screenshotScale);
     },
     [](const Options& o) {
       return std::optional<std::string>(std::to_string(o.screenshotScale));
     }},
    {"bench-log", 0, "FILE", "the window writes a line per key and per frame shown to FILE", false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a file name";
       if (v.empty()) return false;
       o.benchLog = v;
       return true;
     },
     nullptr},
    {"record", 0, "FILE", "record the run into FILE (to replay it, or to report a fault)", false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a file name";
       if (v.empty()) return false;
       o.record = v;
       return true;
     },
     nullptr},
    {"record-embed", 0, nullptr, "put the world and MIDI files into the recording too", false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "on or off";
       return onOff(v, o.recordEmbed);
     },
     nullptr},
    {"replay", 0, "FILE",
     "replay a recording (headless: at once; terminal or window: to watch, a key takes over)",
     false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a recording";
       if (v.empty()) return false;
       o.replay = v;
       return true;
     },
     nullptr},
    {"replay-speed", 0, "N", "watch a replay N times as fast (default 1)", false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a speed above 0, up to 1000";
       char* end = nullptr;
       const double x = std::strtod(v.c_str(), &end);
       if (v.empty() || end != v.c_str() + v.size() || !(x > 0) || x > 1000) return false;
       o.replaySpeed = x;
       return true;
     },
     nullptr},
    {"replay-force", 0, nullptr, "replay even when the files differ from the recorded ones", false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "on or off";
       return onOff(v, o.replayForce);
     },
     nullptr},
    {"state-dump", 0, "FILE", "at the end, the game state as JSON", false,
     [](Options& o, const std::string& v, std::string& why) {
       why = "a file name";
       if (v.empty()) return false;
       o.stateDump = v;
       return true;
     },
     nullptr},
};

constexpr int kFirstLongCode = 256;  // getopt's code of kRows[i] is this + i

const OptionRow* rowNamed(const std::string& name) {
  for (const OptionRow& r : kRows)
    if (name == r.name) return &r;
  return nullptr;
}

// An unknown long option, or a prefix of more than one.
std::string unknownOption(const std::string& arg) {
  const std::string name =
      arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
  std::string matches;
  int n = 0;
  for (const OptionRow& r : kRows)
    if (arg.rfind("--", 0) == 0 && !name.empty() && std::string(r.name).rfind(name, 0) == 0) {
      matches += std::string(n++ ? ", --" : "--") + r.name;
    }
  if (n > 1) return "ambiguous option '" + shortPrintable(arg) + "' (" + matches + ")";
  return "unknown option '" + shortPrintable(arg) + "' (see qor --help)";
}

using Given = std::vector<std::pair<const OptionRow*, std::string>>;

// The command line as (option, value) pairs in their order, and the tail.
bool scanCommandLine(int argc, char** argv, Given& given, std::vector<std::string>& tail,
                     std::string& error) {
  std::vector<struct option> longs;
  // '-' first: the words between options come back one by one, in order,
  // also under POSIXLY_CORRECT; ':' next: a missing value is told apart.
  std::string shorts = "-:";
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const OptionRow& r = kRows[i];
    longs.push_back({r.name, r.value ? required_argument : no_argument, nullptr,
                     kFirstLongCode + static_cast<int>(i)});
    if (r.shortName) {
      shorts += r.shortName;
      if (r.value) shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt keeps its place in globals; 0 starts it afresh.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int previous = optind;
    const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    if (c == 1) {
      tail.emplace_back(optarg);
      continue;
    }
    const std::string arg = previous >= 1 && previous < argc ? argv[previous] : "";
    if (c == '?' || c == ':') {
      const OptionRow* row = nullptr;
      if (optopt >= kFirstLongCode) row = &kRows[optopt - kFirstLongCode];
      for (const OptionRow& r : kRows)
        if (optopt != 0 && r.shortName == optopt) row = &r;
      if (c == ':' && row)
        error = "option --" + std::string(row->name) + " needs a value";
      else if (row && !row->value)
        error = "option --" + std::string(row->name) + " takes no value";
      else if (optopt != 0 && optopt < kFirstLongCode)
        error = "unknown option '-" + printable(std::string(1, static_cast<char>(optopt))) +
                "' (see qor --help)";
      else
        error = unknownOption(argv[optind - 1]);
      return false;
    }
    const OptionRow* row = nullptr;
    if (c >= kFirstLongCode) row = &kRows[c - kFirstLongCode];
    for (const OptionRow& r : kRows)
      if (r.shortName == c) row = &r;
    if (!row) {
      error = "unknown option '" + shortPrintable(arg) + "' (see qor --help)";
      return false;
    }
    given.emplace_back(row, row->value ? std::string(optarg) : std::string("on"));
  }
  for (int i = optind; i < argc; ++i) tail.emplace_back(argv[i]);
  return true;
}

bool apply(const Given& given, Options& o, std::string& error) {
  for (const auto& [row, value] : given) {
    std::string why;
    if (!row->set(o, value, why)) {
      error = "bad value for --" + std::string(row->name) + ": '" + shortPrintable(value) + "' (" +
              why + ")";
      return false;
    }
  }
  return true;
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::optional<double> parseClock(const std::string& text) {
  static const std::regex form(R"(^(\d\d):(\d\d):(\d\d)(?:\.(\d\d))?$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  const int h = std::stoi(m[1]), mi = std::stoi(m[2]), s = std::stoi(m[3]);
  const int hh = m[4].matched ? std::stoi(m[4]) : 0;
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  return (h * 60 + mi) * 60 + s + hh / 100.0;
}

std::string frontendName(Frontend f) { return nameOf(kFrontends, f); }

std::string usageText() {
  std::string out =
      "usage: qor [OPTIONS] [WORLD ...]\n"
      "Plays a QOR world. Without WORLD the game lists the .QOR files here and asks.\n"
      "Options may stand anywhere; -- ends them. Those marked * may also stand in\n"
      "the settings file ~/.config/qor/qor.conf as \"name = value\" lines.\n\n";
  constexpr size_t kHelpColumn = 31, kWidth = 79;
  for (const OptionRow& r : kRows) {
    std::string line = "  ";
    line += r.shortName ? std::string("-") + r.shortName + ", " : std::string("    ");
    line += std::string("--") + r.name;
    if (r.value) line += std::string("=") + r.value;
    if (line.size() + 3 > kHelpColumn) {
      out += line + "\n";
      line.clear();
    }
    line.resize(kHelpColumn - 2, ' ');
    line += r.kept ? "* " : "  ";
    // The help text, wrapped at word ends under its column.
    std::istringstream words(r.help);
    bool first = true;
    for (std::string w; words >> w; first = false) {
      if (!first && line.size() + 1 + w.size() > kWidth) {
        out += line + "\n";
        line.assign(kHelpColumn, ' ');
        first = true;
      }
      line += (first ? "" : " ") + w;
    }
    out += line + "\n";
  }
  return out;
}

bool parseOptions(int argc, char** argv, Options& out, std::string& error) {
  Given given;
  std::vector<std::string> tail;
  if (!scanCommandLine(argc, argv, given, tail, error)) return false;
  if (!apply(given, out, error)) return false;
  out.args = std::move(tail);
  return true;
}

bool parseSettings(const std::string& text, const std::string& fileName, Options& out,
                   std::string& error) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = fileName + ":" + std::to_string(number) + ": ";
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
      error = where + "expected \"name = value\"";
      return false;
    }
    const std::string name = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
    const OptionRow* row = rowNamed(name);
    if (!row) {
      error = where + "unknown setting '" + shortPrintable(name) + "'";
      return false;
    }
    if (!row->kept) {
      error = where + "'" + name + "' is a command-line option only";
      return false;
    }
    std::string why;
    Options trial = out;
    if (!row->set(trial, value, why)) {
      error = where + "bad value for " + name + ": '" + shortPrintable(value) + "' (" + why + ")";
      return false;
    }
    out = std::move(trial);
  }
  return true;
}

std::filesystem::path settingsPath() {
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "qor" / "qor.conf";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".config" / "qor" / "qor.conf";
  return {};
}

constexpr size_t kLargestSettingsFile = 1u << 20;

bool loadOptions(int argc, char** argv, Options& out, std::string& error) {
  Given given;
  std::vector<std::string> tail;
  if (!scanCommandLine(argc, argv, given, tail, error)) return false;
  Options o;
  const std::filesystem::path path = settingsPath();
  std::error_code ec;
  if (!path.empty() && std::filesystem::exists(path, ec)) {
    // A few lines of text: a FIFO or an endless file is refused, not waited for.
    std::string text;
    if (!readRegularFile(path.string(), kLargestSettingsFile, "the settings file", text, error))
      return false;
    if (!parseSettings(text, path.string(), o, error)) return false;
  }
  if (!apply(given, o, error)) return false;
  o.args = std::move(tail);
  out = std::move(o);
  return true;
}

std::string settingsText(const Options& o) {
  std::string out = "# QOR settings (" + settingsPath().string() + ")\n";
  for (const OptionRow& r : kRows) {
    if (!r.kept || !r.show) continue;
    const auto v = r.show(o);
    if (v)
      out += std::string(r.name) + " = " + *v + "\n";
    else
      out += std::string("# ") + r.name + " = " + (r.value ? r.value : "on|off") + "   (not set)\n";
  }
  return out;
}

}  // namespace qor
