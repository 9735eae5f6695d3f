/*
 * Turns the command line into an Options record and supplies the --help text. parseOptions goes
 * through the words once, from left to right, storing a value only after its checks pass, and
 * hands the words after the options on as the command tail; --clock goes through parseClock. A
 * failure returns false at once with `error` set, and what earlier options stored stays in the
 * record. An option with a single value that is given twice keeps the last one.
 */
#include "frontend/options.h"

#include <cstdlib>
#include <regex>

namespace qor {

// The pattern demands two digits in each field, so stoi cannot fail and only the ranges are left
// to check: "9:30:00" does not match, "24:00:00" matches but is refused for its hour.
// "01:02:03.50" gives (1 * 60 + 2) * 60 + 3 + 0.5 = 3723.5.
std::optional<double> parseClock(const std::string& text) {
  static const std::regex form(R"(^(\d\d):(\d\d):(\d\d)(?:\.(\d\d))?$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  const int h = std::stoi(m[1]), mi = std::stoi(m[2]), s = std::stoi(m[3]);
  // Without hundredths the group is unmatched and reads as an empty string, on which stoi would
  // throw.
  const int hh = m[4].matched ? std::stoi(m[4]) : 0;
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  return (h * 60 + mi) * 60 + s + hh / 100.0;
}

std::string usageText() {
  return "usage: qor [OPTIONS] [--] [WORLD ...]\n"
         "Plays a QOR world. Without WORLD the game lists the .QOR files here and asks.\n"
         "\n"
         "  --help                 show this text\n"
         "  --version              show the version\n"
         "  --frontend=NAME        terminal or headless (default: terminal when run in one)\n"
         "  --palette=vga|terminal colours of the terminal host\n"
         "  --blink=host|terminal|off  how blinking cells are shown\n"
         "  --audio=auto|none|wav:FILE  where sound goes (default: the sound device)\n"
         "  --speaker-filter       sound like a small PC speaker\n"
         "  --soundfont=FILE       the General MIDI SoundFont for MIDI music\n"
         "  --music-volume=0..100  loudness of the MIDI music (default 100)\n"
         "  --effects-volume=0..100  loudness of the speaker's effects (default 100)\n"
         "headless host:\n"
         "  --keys=SCRIPT          keys to type, e.g. 'A{Enter}x{Enter}{wait 2}q'\n"
         "  --keys-file=FILE       the key script from a file\n"
         "  --key-gap=SECONDS      virtual seconds between keys (default 0.1)\n"
         "  --clock=HH:MM:SS[.hh]  the virtual time of day at start (default 12:00:00)\n"
         "  --screen-dump=FILE     at the end, the screen as FILE.txt or FILE.cells\n"
         "  --state-dump=FILE      at the end, the game state as JSON\n";
}

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    // The "--" itself is dropped, so a tail may begin with a word that looks like an option.
    if (arg == "--") {
      ++i;
      break;
    }
    // The first word without "--" ends the options and belongs to the tail, so an option written
    // after a WORLD is not parsed.
    if (arg.rfind("--", 0) != 0) break;
    // Split at the first '=' only: "--audio=wav:a=b.wav" gives the value "wav:a=b.wav". With no
    // '=' the name is the whole word.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? arg.substr(eq + 1) : std::string{};
    // Asks for the '=', not for text after it: "--keys=" passes with an empty value, so options
    // that cannot use one check for it themselves.
    auto needValue = [&]() {
      if (!hasValue) error = "option " + name + " needs a value (" + name + "=...)";
      return hasValue;
    };
    auto noValue = [&]() {
      if (hasValue) error = "option " + name + " takes no value";
      return !hasValue;
    };
    // Returns false in every case, so that a check can set the message and leave in one statement.
    auto bad = [&](const std::string& why) {
      error = "bad value for " + name + ": '" + value + "' (" + why + ")";
      return false;
    };
    if (name == "--help") {
      if (!noValue()) return false;
      o.help = true;
    } else if (name == "--version") {
      if (!noValue()) return false;
      o.version = true;
    } else if (name == "--frontend") {
      if (!needValue()) return false;
      if (value != "headless" && value != "terminal") return bad("terminal or headless");
      o.frontend = value;
    } else if (name == "--keys") {
      if (!needValue()) return false;
      o.keys = value;
    } else if (name == "--keys-file") {
      if (!needValue()) return false;
      if (value.empty()) return bad("a file name");
      o.keysFile = value;
    } else if (name == "--key-gap") {
      if (!needValue()) return false;
      char* end = nullptr;
      const double g = std::strtod(value.c_str(), &end);
      // The end pointer refuses trailing text such as "1s". Written as !(g >= 0), the test also
      // refuses the NaN that strtod reads from "nan", which g < 0 would let through.
      if (value.empty() || end != value.c_str() + value.size() || !(g >= 0) || g > 3600)
        return bad("seconds from 0 to 3600");
      o.keyGap = g;
    } else if (name == "--clock") {
      if (!needValue()) return false;
      const auto c = parseClock(value);
      if (!c) return bad("HH:MM:SS or HH:MM:SS.hh");
      o.clock = *c;
    } else if (name == "--screen-dump") {
      if (!needValue()) return false;
      if (!value.ends_with(".txt") && !value.ends_with(".cells"))
        return bad("a file ending in .txt or .cells");
      // May be repeated: each one adds a dump.
      o.screenDumps.push_back(value);
    } else if (name == "--state-dump") {
      if (!needValue()) return false;
      if (value.empty()) return bad("a file name");
      o.stateDump = value;
    } else if (name == "--palette") {
      if (!needValue()) return false;
      if (value != "vga" && value != "terminal") return bad("vga or terminal");
      o.palette = value;
    } else if (name == "--blink") {
      if (!needValue()) return false;
      if (value != "host" && value != "terminal" && value != "off")
        return bad("host, terminal or off");
      o.blink = value;
    } else if (name == "--audio") {
      if (!needValue()) return false;
      // More than four characters means that a file name follows "wav:".
      if (value != "auto" && value != "none" && !(value.rfind("wav:", 0) == 0 && value.size() > 4))
        return bad("auto, none or wav:FILE");
      o.audio = value;
    } else if (name == "--speaker-filter") {
      if (!noValue()) return false;
      o.speakerFilter = true;
    } else if (name == "--soundfont") {
      if (!needValue()) return false;
      if (value.empty()) return bad("a SoundFont file");
      o.soundfont = value;
    } else if (name == "--music-volume" || name == "--effects-volume") {
      if (!needValue()) return false;
      char* end = nullptr;
      const long v = std::strtol(value.c_str(), &end, 10);
      // A number too large for long comes back from strtol as the largest long, so the range check
      // refuses it too.
      if (value.empty() || end != value.c_str() + value.size() || v < 0 || v > 100)
        return bad("a whole number from 0 to 100");
      (name == "--music-volume" ? o.musicVolume : o.effectsVolume) = static_cast<int>(v);
    } else {
      error = "unknown option " + name + " (see qor --help)";
      return false;
    }
  }
  // `i` stands at the first word of the tail, or at argc when there is none.
  for (; i < argc; ++i) o.args.emplace_back(argv[i]);
  return true;
}

}  // namespace qor
