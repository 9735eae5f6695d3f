/*
 * Turns the command line, the settings file, the remembered state and a recording into one
 * Options, and writes the options back out as help, manual, settings and recording text. The
 * readers and writers go through kOptions, where a row's set function checks and stores a value
 * and its show function gives it back in the same form. loadOptions() scans the command line
 * first, because --demo, --desktop and --continue decide how paths are read, then applies the
 * settings file, the command line over it, and last the remembered values where neither spoke.
 * Options::sources records who set what, and that last step depends on it.
 */
#include "frontend/app/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "frontend/app/frontends.h"
#include "frontend/host/key_bindings.h"
#include "frontend/media/input_file.h"
#include "frontend/media/printable_text.h"

namespace qor {

namespace {

// The words of a text (what lies between blanks, tabs and line ends). Here
// and for the files: strings rather than streams, which would be a third of
// the web page's program.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  // The last word of a text may run to its end; `at` is then npos, from which the next search
  // finds nothing, and the loop stops. " a  bc" gives "a" and "bc"; blanks alone give no words.
  while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
    const size_t end = text.find_first_of(" \t\r\n", at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return out;
}

// An option's help and manual texts. The page's program has no command line
// to explain (the page's address gives its options): it carries the options
// without them.
#ifdef __EMSCRIPTEN__
#define QOR_OPTION_TEXT(...) ""
#else
#define QOR_OPTION_TEXT(...) __VA_ARGS__
#endif

// One long option: every fact about it. `set` checks a value and stores
// it; on a bad value it returns false with `why` saying what a good one is.
// A switch (`value` null, not an action) gets "on" from --NAME, "off" from
// --no-NAME, and either from --NAME=on|off and the settings file. `show`
// gives the value in force in the settings file's form (nullopt: not set);
// null for options that may not stand there.
struct OptionRow {
  // Without dashes. The same text is the long option, the name in the settings file and in a
  // recording, and the key in Options::sources, so a rename breaks files already written.
  const char* name;
  // When set, it must differ from the other rows' letters; rowsHoldTogether() checks that.
  char shortName = 0;           // 0: none
  // Also decides what getopt is told: a name here makes the argument required, null leaves it
  // optional for a switch and forbidden for an action.
  const char* value = nullptr;  // the value's name in the help text; null: no value
  // Null, unlike "", means the text comes from the table of front ends; usageText() calls
  // frontendHelp() for it. The empty text of the web build therefore stays distinct from null.
  const char* help = "";
  // parseSettingsLines() refuses a row without this, settingsText() leaves it out, and apply()
  // notes no source for it.
  bool inSettings = false;  // may stand in the settings file
  bool action = false;      // no value and no off form: --help, --version, ...
  // A path: made absolute where the player started before --demo changes
  // folder. "" for the whole value, else the prefix after which it stands
  // ("wav:" of --audio=wav:FILE); null: not a path.
  const char* path = nullptr;
  // `yes`: a replay takes the recording's value, or the default when the recording has none.
  // `unlessSet`: it does so just where this run's own value is still the default. `no`: neither
  // written to a recording nor accepted from one.
  Recorded recorded = Recorded::no;
  const char* man = "";  // the manual page's text for it (roff)
  // A plain function pointer, so the lambdas in the table may capture nothing and the table can be
  // constexpr. `why` may be filled on success too; callers read it after a false return.
  bool (*set)(Options& o, const std::string& value, std::string& why) = nullptr;
  // What it returns has to be accepted by `set` again, since the settings text and the recordings
  // are read back through it.
  std::optional<std::string> (*show)(const Options& o) = nullptr;
  // Copies the option's field (the recorded options into a replay).
  void (*copy)(Options& to, const Options& from) = nullptr;
  bool forTests = false;  // for tests and benchmarks: `qor -h` lists it under its own heading
};

// Taking the member pointer as a template argument makes each use an ordinary function of the type
// OptionRow::copy holds, with nothing to capture.
template <auto Field>
void copyField(Options& to, const Options& from) {
  to.*Field = from.*Field;
}

// Exact lower-case words; on anything else `out` keeps its value. "1" and "ON" are refused.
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
// Fills `why` before parsing, whatever comes of it, which saves the switches a line each.
bool onOffValue(const std::string& v, bool& out, std::string& why) {
  why = "on or off";
  return onOff(v, out);
}

// The whole text has to be a number: for "1.5x" strtod stops at the x, short of the end, and the
// value is refused. The lower bound is written as !(g >= lo) because a NaN fails every comparison;
// g < lo would let "nan" through. `out` changes on success only.
bool seconds(const std::string& v, double lo, double hi, double& out) {
  char* end = nullptr;
  errno = 0;
  const double g = std::strtod(v.c_str(), &end);
  if (v.empty() || end != v.c_str() + v.size() || errno != 0 || !(g >= lo) || g > hi) return false;
  out = g;
  return true;
}

// One table per enum serves both directions, pick() for reading and nameOf() for writing, so the
// two cannot drift apart.
template <typename E>
struct Named {
  E value;
  const char* name;
};

// Exact match; `out` keeps its value when no name fits.
template <typename E, size_t N>
bool pick(const Named<E> (&names)[N], const std::string& v, E& out) {
  for (const auto& n : names)
    if (v == n.name) {
      out = n.value;
      return true;
    }
  return false;
}

// Gives an empty text for a value the table lacks, which would then be written as an empty
// setting, so a new enumerator needs an entry in its table.
template <typename E, size_t N>
std::string nameOf(const Named<E> (&names)[N], E value) {
  for (const auto& n : names)
    if (n.value == value) return n.name;
  return {};
}

constexpr Named<Palette> kPalettes[] = {{Palette::Vga, "vga"}, {Palette::Terminal, "terminal"}};
constexpr Named<Blink> kBlinks[] = {
    {Blink::Host, "host"}, {Blink::Terminal, "terminal"}, {Blink::Off, "off"}};

// A MIDI name is typed at the prompt, so it must be a line the prompt
// takes as it stands: no comma or double quote, no control characters, no
// blanks at its ends, and short enough for the prompt's line.
bool midiName(const std::string& v) {
  // Counted in bytes, so a name in UTF-8 with letters beyond ASCII reaches the limit of 60 sooner.
  if (v.size() > 60) return false;
  // Read as unsigned: with a signed char, bytes above 127 would be negative and fall under the
  // test for control characters.
  for (const unsigned char ch : v)
    if (ch < 32 || ch == ',' || ch == '"' || ch == 127) return false;
  // An empty name is accepted. It has to be tested first, as front() and back() need at least one
  // character.
  return v.empty() || (v.front() != ' ' && v.back() != ' ');
}

// A whole number lo..hi, all of `v`.
bool wholeNumber(const std::string& v, int lo, int hi, int& out) {
  // No errno test is needed: strtol answers a number too large with the largest long, which lies
  // above the small upper bounds used here. Base 10 is fixed, so "010" is ten, and "7%" is refused
  // because parsing stops before the end.
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || end != v.c_str() + v.size() || n < lo || n > hi) return false;
  out = static_cast<int>(n);
  return true;
}

// The recorded options, the start-up answers first: a replay types them as
// the recorded run did, whether they came from the command line or the
// settings file.
constexpr OptionRow kOptions[] = {
    {.name = "help",
     .shortName = 'h',
     .help = QOR_OPTION_TEXT("show this text and exit"),
     .action = true,
     .man = QOR_OPTION_TEXT("Show the options and exit."),
     .set = [](Options& o, const std::string&, std::string&) { return o.help = true; }},
    {.name = "version",
     .shortName = 'V',
     .help = QOR_OPTION_TEXT("show the version and exit"),
     .action = true,
     .man = QOR_OPTION_TEXT("Show the version and exit."),
     .set = [](Options& o, const std::string&, std::string&) { return o.version = true; }},
    {.name = "demo",
     .help = QOR_OPTION_TEXT("play the bundled demo world (from any folder)"),
     .action = true,
     .man =
         QOR_OPTION_TEXT("Play the demo world that comes with the game, from any folder.\n"
                         "The game runs in the demo world's folder, where it also finds the demo\n"
                         "tune DEMO; the files the options name stay where the player started."),
     .set = [](Options& o, const std::string&, std::string&) { return o.demo = true; }},
    // A choice for one run: never in the settings file.
    {.name = "continue",
     .help = QOR_OPTION_TEXT(
         "go on with WORLD's saved game, from any folder (S saves it; without WORLD the "
         "newest save)"),
     .action = true,
     .man = QOR_OPTION_TEXT(
         "Go on with the saved game of\n"
         ".I world\n"
         "(without it, the newest save), from any folder: a\n"
         ".I world\n"
         "that is not in the current folder is the one of the newest save of a world\n"
         "of that name. The game goes on in the world's folder, where it finds its\n"
         "MIDI file; the files the options name stay where the player started. No\n"
         "start-up questions: the screen, the state and the music as they were when\n"
         "S saved them, unless\n"
         ".B \\-\\-music=off\n"
         "leaves the music out (a save whose tune or SoundFont has gone goes on so)\n"
         "or\n"
         ".B \\-\\-speaker\n"
         "switches the effects.\n"
         "When there is no save for the world, the world file has changed since\n"
         "(its bytes differ), or the save is damaged or of a later format, the\n"
         "game says why and exits with status 2."),
     .set = [](Options& o, const std::string&, std::string&) { return o.continueGame = true; }},
    {.name = "desktop",
     .help = QOR_OPTION_TEXT(
         "as a desktop starts it: a WORLD named plays in its own folder, none the demo"),
     .action = true,
     .man = QOR_OPTION_TEXT(
         "As the desktop entry starts the game: a\n.I world\nnamed (a file manager's full "
         "name of a .QOR file) plays in its own\nfolder, where its music is; none plays "
         "the demo world."),
     .set = [](Options& o, const std::string&, std::string&) { return o.desktop = true; }},
    {.name = "print-config",
     .help = QOR_OPTION_TEXT(
         "show the settings in force in the settings file's form, and where each came from"),
     .action = true,
     .man = QOR_OPTION_TEXT(
         "Write the settings in force (what was remembered, the settings file over\n"
         "it, the command line over both) in the settings file's format, each value\n"
         "that is not the default under a comment saying where it came from, and\n"
         "exit."),
     .set = [](Options& o, const std::string&, std::string&) { return o.printConfig = true; }},
    // Answers ahead.
    {.name = "midi",
     .value = "NAME",
     .help = QOR_OPTION_TEXT("answer the MIDI file question with NAME"),
     .inSettings = true,
     .recorded = Recorded::yes,
     .man = QOR_OPTION_TEXT("Answer the MIDI file question with\n.IR name ."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           // The stored value is an optional, so an empty name is an answer while no value leaves
           // the question open.
           why = "a MIDI file name without a comma or quote, at most 60 characters";
           if (!midiName(v)) return false;
           o.midi = v;
           return true;
         },
     .show = [](const Options& o) { return o.midi; },
     .copy = copyField<&Options::midi>},
    {.name = "music",
     .value = "on|off",
     .help = QOR_OPTION_TEXT("answer the MIDI music question"),
     .inSettings = true,
     .recorded = Recorded::yes,
     .man = QOR_OPTION_TEXT(
         "Answer the MIDI music question (and the two questions that have one answer)."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "on or off";
           // Parsed into a local first: a bad value leaves the earlier answer alone, and an
           // optional could not be handed to onOff() directly.
           bool b = false;
           if (!onOff(v, b)) return false;
           o.music = b;
           return true;
         },
     .show =
         [](const Options& o) {
           // Three states: on, off, and not answered. The last gives nullopt, which settingsText()
           // writes as a commented line and recordedOptions() leaves out.
           return o.music ? std::optional<std::string>(onOffText(*o.music)) : std::nullopt;
         },
     .copy = copyField<&Options::music>},
    {.name = "speaker",
     .value = "on|off",
     .help = QOR_OPTION_TEXT("answer the PC speaker question"),
     .inSettings = true,
     .recorded = Recorded::yes,
     .man = QOR_OPTION_TEXT(
         "Answer the PC speaker question (and the two questions that have one answer)."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           // The same three states as for the music question above.
           why = "on or off";
           bool b = false;
           if (!onOff(v, b)) return false;
           o.speaker = b;
           return true;
         },
     .show =
         [](const Options& o) {
           return o.speaker ? std::optional<std::string>(onOffText(*o.speaker)) : std::nullopt;
         },
     .copy = copyField<&Options::speaker>},
    {.name = "no-title",
     .help = QOR_OPTION_TEXT("go on past the title and the last start-up wait without a key"),
     .inSettings = true,
     .recorded = Recorded::yes,
     .man = QOR_OPTION_TEXT("Go on past the title and the last start-up wait without a key."),
     .set = [](Options& o, const std::string& v,
               std::string& why) { return onOffValue(v, o.noTitle, why); },
     .show = [](const Options& o) { return std::optional<std::string>(onOffText(o.noTitle)); },
     .copy = copyField<&Options::noTitle>},
    // Front end, picture and sound.
    {.name = "frontend",
     .value = "NAME",
     .help = nullptr,  // from the table of front ends (frontendHelp)
     .inSettings = true,
     .man = nullptr,  // from the table of front ends (frontendMan)
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           // The names depend on the build: a front end that is not compiled in is refused here,
           // with a list of those that are.
           why = frontendNameList(false, "auto");
           if (v != "auto" && !frontendRow(v)) return false;
           o.frontend = v;
           return true;
         },
     .show = [](const Options& o) { return std::optional<std::string>(o.frontend); }},
    {.name = "palette",
     .value = "vga|terminal",
     .help = QOR_OPTION_TEXT("the PC's colours (default) or the terminal's 16"),
     .inSettings = true,
     .man = QOR_OPTION_TEXT(
         "The PC's own colours (where the terminal has 256 colours, the default) or\n"
         "the terminal's 16."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "vga or terminal";
           // "auto", which --print-config once wrote for the default, is
           // still read as it: vga.
           return pick(kPalettes, v == "auto" ? std::string("vga") : v, o.palette);
         },
     .show =
         [](const Options& o) { return std::optional<std::string>(nameOf(kPalettes, o.palette)); }},
    {.name = "blink",
     .value = "host|terminal|off",
     .help = QOR_OPTION_TEXT("how blinking cells are shown"),
     .inSettings = true,
     .man = QOR_OPTION_TEXT(
         "Blinking cells blink by the game's clock, by the terminal, or not at all."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "host, terminal or off";
           return pick(kBlinks, v, o.blink);
         },
     .show = [](const Options& o) { return std::optional<std::string>(nameOf(kBlinks, o.blink)); }},
    {.name = "audio",
     .value = "auto|none|wav:FILE",
     .help = QOR_OPTION_TEXT("where sound goes (default: the sound device)"),
     .inSettings = true,
     .path = "wav:",
     .man = QOR_OPTION_TEXT(
         "Sound to the default sound device (none when there is no device), nowhere,\n"
         "or into a WAV file."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "auto, none or wav:FILE";
           // These two words are taken before the prefix is looked for, so a file with such a name
           // needs "wav:" in front, as in "wav:none".
           if (v == "auto" || v == "none") {
             o.audio = v == "auto" ? AudioMode::Auto : AudioMode::None;
             // Forgets the file of an earlier value: with "wav:a.wav" in the settings and
             // --audio=none on the command line, no stale name stays behind.
             o.audioFile.clear();
             return true;
           }
           // "wav:" alone is four characters long and names no file, so it is refused.
           if (v.rfind("wav:", 0) != 0 || v.size() <= 4) return false;
           o.audio = AudioMode::Wav;
           o.audioFile = v.substr(4);
           return true;
         },
     .show =
         [](const Options& o) {
           // Puts the prefix back, so the text is one that `set` takes: a file a.wav is shown as
           // "wav:a.wav".
           return std::optional<std::string>(o.audio == AudioMode::Wav    ? "wav:" + o.audioFile
                                             : o.audio == AudioMode::None ? "none"
                                                                          : "auto");
         }},
    {.name = "speaker-filter",
     .help = QOR_OPTION_TEXT("sound like a small PC speaker"),
     .inSettings = true,
     .recorded = Recorded::yes,
     .man = QOR_OPTION_TEXT("Make the effects sound like a small PC speaker."),
     .set = [](Options& o, const std::string& v,
               std::string& why) { return onOffValue(v, o.speakerFilter, why); },
     .show =
         [](const Options& o) { return std::optional<std::string>(onOffText(o.speakerFilter)); },
     .copy = copyField<&Options::speakerFilter>},
    {.name = "share-page",
     .value = "URL",
     .help = QOR_OPTION_TEXT("the web page qor-world share and the editor link to"),
     .inSettings = true,
     .man = QOR_OPTION_TEXT(
         "The address of the web page (http:// or https://) that "
         "\\fBqor-world share\\fR and the editor's share key make links to; the game itself "
         "does not use it."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "an address that starts with http:// or https://";
           // The scheme must stand at the very start and in lower case.
           if (v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0) return false;
           // Blanks and control characters are refused along with '#' and the double quote. The
           // cast keeps bytes above 127 from counting as negative, so they pass.
           for (const char ch : v)
             if (static_cast<unsigned char>(ch) <= ' ' || ch == '#' || ch == '"') return false;
           o.sharePage = v;
           return true;
         },
     .show =
         [](const Options& o) {
           return o.sharePage.empty() ? std::nullopt : std::optional<std::string>(o.sharePage);
         }},
    {.name = "soundfont",
     .value = "FILE",
     .help = QOR_OPTION_TEXT("the General MIDI SoundFont for MIDI music"),
     .inSettings = true,
     .path = "",
     .recorded = Recorded::unlessSet,
     .man = QOR_OPTION_TEXT("The General MIDI SoundFont for the music (default: Debian's)."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a SoundFont file";
           // Empty is how an unset SoundFont is stored, as `show` below reads it, so it cannot
           // also be a value. Whether the file exists is not looked at here.
           if (v.empty()) return false;
           o.soundfont = v;
           return true;
         },
     .show =
         [](const Options& o) {
           return o.soundfont.empty() ? std::nullopt : std::optional<std::string>(o.soundfont);
         },
     .copy = copyField<&Options::soundfont>},
    // The headless host.
    {.name = "keys",
     .value = "SCRIPT",
     .help = QOR_OPTION_TEXT("keys to type (headless), e.g. 'A{Enter}{wait 2}q'"),
     .man = QOR_OPTION_TEXT(
         "Keys for the headless front end, e.g.\n.BR \"A{Enter}x{Enter}{wait 2}q\" ."),
     .set =
         [](Options& o, const std::string& v, std::string&) {
           // Taken as it stands, even empty; openHeadless() is where a faulty script is found and
           // refused.
           o.keys = v;
           return true;
         },
     .forTests = true},
    {.name = "keys-file",
     .value = "FILE",
     .help = QOR_OPTION_TEXT("the key script from a file (headless)"),
     .path = "",
     .man = QOR_OPTION_TEXT("The key script from a file."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a file name";
           // Refused here because o.keysFile counts as a script as soon as it is set.
           if (v.empty()) return false;
           o.keysFile = v;
           return true;
         },
     .forTests = true},
    {.name = "key-gap",
     .value = "SECONDS",
     .help = QOR_OPTION_TEXT("virtual seconds between keys (default 0.1)"),
     .man = QOR_OPTION_TEXT("Virtual seconds between scripted keys (default 0.1)."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "seconds from 0 to 3600";
           // Both ends are allowed; with 0, keys without a wait of their own fall on the same
           // moment.
           return seconds(v, 0, 3600, o.keyGap);
         },
     .forTests = true},
    {.name = "clock",
     .value = "HH:MM:SS[.hh]",
     .help = QOR_OPTION_TEXT("virtual time of day at start (12:00:00)"),
     .man = QOR_OPTION_TEXT("The headless front end's time of day at start."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "HH:MM:SS or HH:MM:SS.hh";
           const auto c = parseClock(v);
           // Assigned only when the text parsed, so a bad clock leaves the start time as it was.
           if (c) o.clock = *c;
           return c.has_value();
         },
     .forTests = true},
    {.name = "screen-dump",
     .value = "FILE",
     .help = QOR_OPTION_TEXT("at the end, the screen as FILE.txt, FILE.cells or FILE.png"),
     .path = "",
     .man = QOR_OPTION_TEXT("At the end, the screen as text\n.RB ( .txt ),\ncells\n.RB ( .cells )\n"
                            "or the picture the window shows\n.RB ( .png )."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a file ending in .txt, .cells or .png";
           // The ending is what tells the formats apart, so it is checked when the option is read
           // rather than at the end of a long run. Capital letters, as in .PNG, are not taken.
           if (!v.ends_with(".txt") && !v.ends_with(".cells") && !v.ends_with(".png")) return false;
           // Added, not replaced: the option may be given several times, once for each form
           // wanted.
           o.screenDumps.push_back(v);
           return true;
         },
     .forTests = true},
    {.name = "music-volume",
     .value = "0..100",
     .help = QOR_OPTION_TEXT("loudness of the MIDI music (default 100)"),
     .inSettings = true,
     .recorded = Recorded::yes,
     .man = QOR_OPTION_TEXT("The loudness of the MIDI music (default 100)."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a whole number from 0 to 100";
           // 0 is a value of its own here, unlike in the two scale options, where it stands for
           // "not set".
           return wholeNumber(v, 0, 100, o.musicVolume);
         },
     .show =
         [](const Options& o) { return std::optional<std::string>(std::to_string(o.musicVolume)); },
     .copy = copyField<&Options::musicVolume>},
    {.name = "effects-volume",
     .value = "0..100",
     .help = QOR_OPTION_TEXT("loudness of the speaker's effects (default 100)"),
     .inSettings = true,
     .recorded = Recorded::yes,
     .man = QOR_OPTION_TEXT("The loudness of the speaker's effects (default 100)."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a whole number from 0 to 100";
           // Same range and handling as the music's loudness.
           return wholeNumber(v, 0, 100, o.effectsVolume);
         },
     .show =
         [](const Options& o) {
           return std::optional<std::string>(std::to_string(o.effectsVolume));
         },
     .copy = copyField<&Options::effectsVolume>},
    // The window host.
    {.name = "font",
     .value = "FILE",
     .help = QOR_OPTION_TEXT("the window's PSF console font (default: cp865-8x14 of console-data)"),
     .inSettings = true,
     .path = "",
     .man =
         QOR_OPTION_TEXT("The window's PSF console font, gzipped or not (default: cp865-8x14 of\n"
                         "console-data, with three glyphs from cp850 to make code page 437)."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a PSF font file";
           // An empty name would be the same as no font chosen, so it is refused.
           if (v.empty()) return false;
           o.font = v;
           return true;
         },
     .show =
         [](const Options& o) {
           return o.font.empty() ? std::nullopt : std::optional<std::string>(o.font);
         }},
    {.name = "scale",
     .value = "N",
     .help = QOR_OPTION_TEXT(
         "open the window at N x 720 x 540 (default: the largest crisp size that fits)"),
     .inSettings = true,
     .man = QOR_OPTION_TEXT(
         "Open the window at\n.I n\ntimes 720 by 540 (default: the largest 4:3 size that "
         "fits the desktop with\na whole number of rows for each of the picture's lines, "
         "933 by 700 on a\n1920 by 1080 desktop). A window of any size shows the picture "
         "that way\nwhere it is at least twice the picture's height, letterboxed."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a whole number from 1 to 16";
           // The range starts at 1 because 0 in the field means that no scale was chosen, which
           // `show` gives as nullopt.
           return wholeNumber(v, 1, 16, o.scale);
         },
     .show =
         [](const Options& o) {
           return o.scale == 0 ? std::nullopt : std::optional<std::string>(std::to_string(o.scale));
         }},
    {.name = "integer-scaling",
     .help = QOR_OPTION_TEXT("scale the window's picture by whole pixels only"),
     .inSettings = true,
     .man = QOR_OPTION_TEXT("Scale the window's picture by whole pixels only."),
     .set = [](Options& o, const std::string& v,
               std::string& why) { return onOffValue(v, o.integerScaling, why); },
     .show =
         [](const Options& o) { return std::optional<std::string>(onOffText(o.integerScaling)); }},
    {.name = "fullscreen",
     .help = QOR_OPTION_TEXT("start the window in full screen (Alt+Enter or F11 toggles)"),
     .inSettings = true,
     .man = QOR_OPTION_TEXT(
         "Start in full screen (or, off, not: over what was remembered); Alt+Enter\n"
         "or F11 toggles it."),
     .set = [](Options& o, const std::string& v,
               std::string& why) { return onOffValue(v, o.fullscreen, why); },
     .show = [](const Options& o) { return std::optional<std::string>(onOffText(o.fullscreen)); }},
    {.name = "screenshot-scale",
     .value = "N",
     .help = QOR_OPTION_TEXT(
         "F12's screenshots at N times 720 x 350 (default: as the window shows it, at 4:3)"),
     .inSettings = true,
     .man = QOR_OPTION_TEXT(
         "F12 saves the picture as qor-YYYYMMDD-HHMMSS.png in the folder qor of the\n"
         "pictures folder (XDG_PICTURES_DIR of the desktop's user-dirs.dirs, else\n"
         "~/Pictures),\n.I n\ntimes 720 by 350 (default: as the window shows it, at "
         "4:3); the window's\ntitle names the file for two seconds, or says why none was "
         "written."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a whole number from 1 to 16";
           // As with --scale, 0 is kept for "not chosen" and cannot be given.
           return wholeNumber(v, 1, 16, o.screenshotScale);
         },
     .show =
         [](const Options& o) {
           return o.screenshotScale == 0
                      ? std::nullopt
                      : std::optional<std::string>(std::to_string(o.screenshotScale));
         }},
    {.name = "gamepad",
     .help = QOR_OPTION_TEXT("read game controllers in the window (default on)"),
     .inSettings = true,
     .man = QOR_OPTION_TEXT("Read game controllers in the window (default on; see GAMEPAD)."),
     .set = [](Options& o, const std::string& v,
               std::string& why) { return onOffValue(v, o.gamepad, why); },
     .show = [](const Options& o) { return std::optional<std::string>(onOffText(o.gamepad)); }},
    {.name = "bind",
     .value = "HOSTKEY:PCKEY",
     .help = QOR_OPTION_TEXT(
         "the host key types the PC key, as W:Up or KP8:Up (may be given more than once)"),
     .inSettings = true,
     .man = QOR_OPTION_TEXT(
         "The host key types the PC key instead of its own, for example\n.B W:Up\nor\n"
         ".BR KP8:Up ;\nas often as needed (also as several lines of the settings file).\n"
         "In the window the host key is a place on the keyboard (the same on every\n"
         "layout); in the terminal the text the key types.\n"
         "Host keys: a letter, a digit, F1..F12, KP0..KP9, Up, Down, Left, Right,\n"
         "Home, End, PgUp, PgDn, Ins, Del, Enter, Esc, Space, Tab, Bksp, Minus,\n"
         "Equals, LeftBracket, RightBracket, Backslash, Semicolon, Quote, Grave,\n"
         "Comma, Period, Slash, KPDivide, KPMultiply, KPMinus, KPPlus, KPEnter,\n"
         "KPPeriod.\n"
         "PC keys: a printable character (one of code page 437 above 127 in UTF-8,\n"
         "as \\[u00E9]) or a key script's name (Up, Enter, Space, F1..F10, ...).\n"
         "The game's own keys stay unless they are bound themselves."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           // Parsed just to check it: the text itself is stored and the parsed binding dropped.
           // The openers build a KeyBindings from these texts later. The reason in `why` comes
           // from parseKeyBinding().
           KeyBinding b;
           if (!parseKeyBinding(v, b, why)) return false;
           o.bindings.push_back(v);
           return true;
         },
     .show =
         [](const Options& o) {
           // One "bind = " line for each.
           std::string lines;
           // The first line goes without its name, since settingsText() writes "bind = " in front
           // of the whole: W:Up and KP8:Up come out as "bind = W:Up" and "bind = KP8:Up" on two
           // lines.
           for (const std::string& b : o.bindings) lines += (lines.empty() ? "" : "\nbind = ") + b;
           return o.bindings.empty() ? std::nullopt : std::optional<std::string>(lines);
         }},
    {.name = "bench-log",
     .value = "FILE",
     .help = QOR_OPTION_TEXT("the window writes a line per key and per frame shown to FILE"),
     .path = "",
     .man =
         QOR_OPTION_TEXT("The window writes a line per key and per frame shown (for the bench)."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a file name";
           if (v.empty()) return false;
           o.benchLog = v;
           return true;
         },
     .forTests = true},
    {.name = "record",
     .value = "FILE",
     .help = QOR_OPTION_TEXT("record the run into FILE (to replay it, or to report a fault)"),
     .path = "",
     .man =
         QOR_OPTION_TEXT("Record everything the game receives (the keys with their moments, the\n"
                         "clock, the files read by name and checksum, the options that change\n"
                         "the run) as text, written as the game goes, and at the end its last\n"
                         "screen and state; attach it to a fault report."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a file name";
           if (v.empty()) return false;
           o.record = v;
           return true;
         }},
    {.name = "record-embed",
     .help = QOR_OPTION_TEXT("put the world and MIDI files into the recording too"),
     .man = QOR_OPTION_TEXT("Put the world and MIDI files into the recording too."),
     .set = [](Options& o, const std::string& v,
               std::string& why) { return onOffValue(v, o.recordEmbed, why); }},
    {.name = "replay",
     .value = "FILE",
     .help = QOR_OPTION_TEXT(
         "replay a recording (headless: at once; terminal or window: to watch, a key takes "
         "over)"),
     .path = "",
     .man = QOR_OPTION_TEXT(
         "Play a recording again: on the headless front end at once, to the same\n"
         "screens, state and status; in a window or terminal at the recorded speed,\n"
         "where a key takes the game over."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a recording";
           if (v.empty()) return false;
           o.replay = v;
           return true;
         }},
    {.name = "replay-speed",
     .value = "N",
     .help = QOR_OPTION_TEXT("watch a replay N times as fast (default 1)"),
     .man = QOR_OPTION_TEXT("Watch a replay\n.I n\ntimes as fast."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a speed above 0, up to 1000";
           char* end = nullptr;
           const double x = std::strtod(v.c_str(), &end);
           // !(x > 0) refuses a NaN together with zero and negative speeds; an infinity falls to
           // the upper bound.
           if (v.empty() || end != v.c_str() + v.size() || !(x > 0) || x > 1000) return false;
           o.replaySpeed = x;
           return true;
         }},
    {.name = "replay-from",
     .value = "S",
     .help = QOR_OPTION_TEXT(
         "watch a replay from S seconds into the run (what comes before goes by at once)"),
     .man = QOR_OPTION_TEXT(
         "Watch a replay from\n.I s\nseconds into the recorded run: what comes before it goes by "
         "as fast as the game runs."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "seconds from 0";
           char* end = nullptr;
           const double x = std::strtod(v.c_str(), &end);
           // 0 is allowed, unlike for the speed. A NaN fails x >= 0, and the bound of 1e9 seconds
           // keeps out infinities.
           if (v.empty() || end != v.c_str() + v.size() || !(x >= 0) || x > 1e9) return false;
           o.replayFrom = x;
           return true;
         }},
    {.name = "replay-force",
     .help = QOR_OPTION_TEXT("replay even when the files differ from the recorded ones"),
     .man = QOR_OPTION_TEXT("Replay even when the files differ from the recorded ones."),
     .set = [](Options& o, const std::string& v,
               std::string& why) { return onOffValue(v, o.replayForce, why); }},
    {.name = "state-dump",
     .value = "FILE",
     .help = QOR_OPTION_TEXT("at the end, the game state as JSON"),
     .path = "",
     .man = QOR_OPTION_TEXT("At the end, the game state as JSON."),
     .set =
         [](Options& o, const std::string& v, std::string& why) {
           why = "a file name";
           if (v.empty()) return false;
           o.stateDump = v;
           return true;
         },
     .forTests = true},
};

// What a row says holds together, checked as the program compiles: a row
// that breaks a rule stops the build at the throw that names the rule.
consteval bool sameName(const char* a, const char* b) {
  // Walks to the first difference or to the end of `a`. "music" against "music-volume" stops at
  // the terminator and the '-', which differ, so one name being the start of another is no clash.
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}
// A throw cannot be part of a constant expression, so reaching one makes the static_assert below
// fail to compile; nothing is thrown at run time.
consteval bool rowsHoldTogether() {
  for (const OptionRow& r : kOptions) {
    if (!r.name || !r.set) throw "every option has a name and a set function";
    // recordedOptions() and applyRecordedOptions() call both pointers without testing them and
    // rely on this rule.
    if (r.recorded != Recorded::no && (!r.show || !r.copy))
      throw "a recorded option needs show and copy: a recording shows it, a replay copies it";
    if (r.inSettings && !r.show) throw "an option of the settings file needs show (--print-config)";
    // An action gets no off form and no argument from scanCommandLine(), so a value name, a path
    // or a place in the settings file would contradict that.
    if (r.action && (r.value || r.inSettings || r.recorded != Recorded::no || r.path))
      throw "an action (--help, --demo) takes no value and stands on the command line only";
    if (r.path && !r.value) throw "a path is an option's value: the row needs a value";
    // The two texts are tested apart, by usageText() and manOptionsText(), but both turn to the
    // table of front ends on null; a row with one of them null would mix in the wrong text.
    if ((r.help == nullptr) != (r.man == nullptr))
      throw "help and man text both come from the row or both from elsewhere";
    // Each row is compared with the others; `&other != &r` leaves out the row itself, which would
    // otherwise clash with its own name. A short name of 0 is not compared.
    for (const OptionRow& other : kOptions)
      if (&other != &r &&
          (sameName(other.name, r.name) || (r.shortName && other.shortName == r.shortName)))
        throw "two options of one name";
  }
  return true;
}
#if !QOR_SANITIZED
static_assert(rowsHoldTogether());
#endif

// getopt's code of kOptions[i] is kFirstLongCode + i; of its off form
// (--no-NAME) kFirstOffCode + i.
constexpr int kFirstLongCode = 256;
// Codes from 256 up cannot be taken for a short option's character. The row at index 14,
// speaker-filter, has 270, and 1038 for --no-speaker-filter. The two ranges stay apart as long as
// the table has at most 768 rows.
constexpr int kFirstOffCode = 1024;

// music and speaker name a value ("on|off"), so they are not switches in this sense: they need
// their value and have no --no-music form.
bool isSwitch(const OptionRow& r) { return !r.value && !r.action; }
// The off form's name: --no-fullscreen; none for a name that already
// starts with "no-".
std::string offName(const OptionRow& r) {
  // An empty result means there is no off form. no-title is such a case and is switched off with
  // --no-title=off.
  const std::string n = r.name;
  return isSwitch(r) && !n.starts_with("no-") ? "no-" + n : std::string();
}

// Full names only, for the settings file and recordings. Shortened names work on the command line,
// where getopt resolves them.
const OptionRow* rowNamed(const std::string& name) {
  for (const OptionRow& r : kOptions)
    if (name == r.name) return &r;
  return nullptr;
}

// An unknown long option, or a prefix of more than one.
std::string unknownOption(const std::string& arg) {
  // Cuts the dashes and the value away: in "--mus=on" the '=' is at 5, so three characters from 2
  // on give "mus". `arg` must have at least two characters, as substr(2) throws past the end.
  const std::string name =
      arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
  std::string matches;
  int n = 0;
  for (const OptionRow& r : kOptions)
    for (const std::string& form : {std::string(r.name), offName(r)})
      if (arg.rfind("--", 0) == 0 && !name.empty() && !form.empty() && form.rfind(name, 0) == 0)
        matches += std::string(n++ ? ", --" : "--") + form;
  // "--mus=on" fits --music and --music-volume, so the message lists both. The off forms are
  // searched as well, so "--no-" lists those too.
  if (n > 1) return "ambiguous option '" + shortPrintable(arg) + "' (" + matches + ")";
  return "unknown option '" + shortPrintable(arg) + "' (see qor --help)";
}

using Given = std::vector<std::pair<const OptionRow*, std::string>>;

// The command line as (option, value) pairs in their order, and the tail.
bool scanCommandLine(int argc, char** argv, Given& given, std::vector<std::string>& tail,
                     std::string& error) {
  std::vector<std::string> offNames;  // kept alive for getopt
  // Room for all the names at once is required, not a matter of speed: getopt's table points into
  // these strings, and a vector that grew would move them, leaving the pointers to short names
  // dangling.
  offNames.reserve(std::size(kOptions));
  std::vector<struct option> longs;
  // '-' first: the words between options come back one by one, in order,
  // also under POSIXLY_CORRECT; ':' next: a missing value is told apart.
  std::string shorts = "-:";
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionRow& r = kOptions[i];
    // A switch takes an optional "=on" or "=off".
    const int has = r.value ? required_argument : isSwitch(r) ? optional_argument : no_argument;
    // With a null flag pointer getopt returns the code itself, which rowOfCode() turns back into
    // the row.
    longs.push_back({r.name, has, nullptr, kFirstLongCode + static_cast<int>(i)});
    offNames.push_back(offName(r));
    if (!offNames.back().empty())
      longs.push_back(
          {offNames.back().c_str(), no_argument, nullptr, kFirstOffCode + static_cast<int>(i)});
    if (r.shortName) {
      shorts += r.shortName;
      if (r.value) shorts += ':';
    }
  }
  // getopt_long finds the end of the table by this entry of zeros.
  longs.push_back({nullptr, 0, nullptr, 0});

  // Handles the three kinds of code: off forms, long names and short letters. The test for 0
  // matters, because getopt leaves optopt at 0 for an unknown long option and the rows without a
  // short name hold 0 as well.
  auto rowOfCode = [](int code) -> const OptionRow* {
    if (code >= kFirstOffCode && code < kFirstOffCode + static_cast<int>(std::size(kOptions)))
      return &kOptions[code - kFirstOffCode];
    if (code >= kFirstLongCode && code < kFirstLongCode + static_cast<int>(std::size(kOptions)))
      return &kOptions[code - kFirstLongCode];
    for (const OptionRow& r : kOptions)
      if (code != 0 && r.shortName == code) return &r;
    return nullptr;
  };

  // getopt keeps its place in globals; 0 starts it afresh.
  optind = 0;
  // Keeps getopt from printing messages of its own; they are made below and returned in `error`.
  opterr = 0;
  for (;;) {
    // Noted before the call, since getopt moves optind on; it is used to quote the argument in a
    // message. In the first round it is 0, the reset value, and `arg` stays empty.
    const int previous = optind;
    const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    // The '-' at the start of `shorts` makes getopt return a word that is no option as code 1,
    // with the word in optarg.
    if (c == 1) {
      tail.emplace_back(optarg);
      continue;
    }
    const std::string arg = previous >= 1 && previous < argc ? argv[previous] : "";
    if (c == '?' || c == ':') {
      // optopt names the option at fault when getopt knew it. The tests below go from the most
      // certain to the least: a missing value (--midi last on the line), a value on an off form
      // (--no-gamepad=on), a value on an action (--help=x), an unknown letter, and at last an
      // unknown or ambiguous long name.
      const OptionRow* row = rowOfCode(optopt);
      if (c == ':' && row)
        error = "option --" + std::string(row->name) + " needs a value";
      else if (row && optopt >= kFirstOffCode)
        error = "option --" + offName(*row) + " takes no value";
      else if (row && !row->value)
        error = "option --" + std::string(row->name) + " takes no value";
      else if (optopt != 0 && optopt < kFirstLongCode)
        error = "unknown option '-" + printable(std::string(1, static_cast<char>(optopt))) +
                "' (see qor --help)";
      else
        error = unknownOption(argv[optind - 1]);
      return false;
    }
    const OptionRow* row = rowOfCode(c);
    if (!row) {
      error = "unknown option '" + shortPrintable(arg) + "' (see qor --help)";
      return false;
    }
    // Brings the forms down to one text for `set`: --no-fullscreen gives "off", --fullscreen=off
    // its own "off", and a bare --fullscreen "on". An action gets "on" too, which its set function
    // ignores.
    if (c >= kFirstOffCode)
      given.emplace_back(row, "off");
    else if (row->value || optarg)
      given.emplace_back(row, std::string(optarg));
    else
      given.emplace_back(row, "on");
  }
  // What follows "--" is not scanned by getopt and joins the tail here, even words that start with
  // a dash.
  for (int i = optind; i < argc; ++i) tail.emplace_back(argv[i]);
  return true;
}

// `value` with the path in it made absolute (where the program started).
std::string absolutePath(const OptionRow& r, const std::string& value) {
  // The row must have a path, as setValue() makes sure. In the folder /games, "wav:out.wav"
  // becomes "wav:/games/out.wav", while "none" lacks the prefix and stays as it is.
  const std::string prefix = r.path;
  // A bare prefix or an empty value is passed on unchanged, so that `set` refuses it; made
  // absolute, it would turn into the folder's own name and be accepted.
  if (!value.starts_with(prefix) || value.size() == prefix.size()) return value;
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(value.substr(prefix.size()), ec);
  // The path need not exist. If the current folder cannot be determined, the value is kept as it
  // was given.
  return ec ? value : prefix + p.string();
}

// Applies a value through its row; with `absolutePaths`, a path option's
// value is made absolute first.
bool setValue(const OptionRow& row, const std::string& value, bool absolutePaths, Options& o,
              std::string& why) {
  return row.set(o, absolutePaths && row.path ? absolutePath(row, value) : value, why);
}

// Where a value came from; a binding adds to the bindings before it, so
// each place that gave some is named: its first line there ("from
// qor.conf line 3"), each place once however many lines it gave.
void noteSource(Options& o, const std::string& name, const std::string& where) {
  std::string& s = o.sources[name];
  const std::string place = where.substr(0, where.find(" line "));
  if (name == "bind" && !s.empty() && s.find(place) == std::string::npos)
    s += ", " + where;
  else if (name != "bind" || s.empty())
    s = where;
}

// Applied in the order given, so of two values for one option the later wins, while bindings and
// screen dumps add up. It stops at the first bad value with the earlier ones already in `o`;
// loadOptions() passes options of its own for that reason.
bool apply(const Given& given, Options& o, bool absolutePaths, std::string& error) {
  for (const auto& [row, value] : given) {
    std::string why;
    if (!setValue(*row, value, absolutePaths, o, why)) {
      error = "bad value for --" + std::string(row->name) + ": '" + shortPrintable(value) + "' (" +
              why + ")";
      return false;
    }
    if (row->inSettings) noteSource(o, row->name, "from the command line");
  }
  return true;
}

// What was remembered, under every value the settings file and the
// command line left alone.
void applyRemembered(const Remembered& r, Options& o) {
  // Asks who set the option, not what it holds: "music-volume = 100" in the settings file keeps
  // the remembered level out even though it is the default. It works only after the settings file
  // and the command line have been applied.
  auto unset = [&](const char* name) { return o.sources.find(name) == o.sources.end(); };
  if (r.fullscreen && unset("fullscreen")) {
    o.fullscreen = *r.fullscreen;
    o.sources["fullscreen"] = "remembered from the last run";
  }
  if (r.musicVolume && unset("music-volume")) {
    o.musicVolume = *r.musicVolume;
    o.sources["music-volume"] = "remembered from the last run";
  }
  if (r.effectsVolume && unset("effects-volume")) {
    o.effectsVolume = *r.effectsVolume;
    o.sources["effects-volume"] = "remembered from the last run";
  }
  // A scale chosen by the player decides the window's size, so a remembered size would contradict
  // it. Both sides must be above 0. No source is noted; settingsText() gives the size a line of
  // its own.
  if (r.width > 0 && r.height > 0 && unset("scale")) {
    o.windowWidth = r.width;
    o.windowHeight = r.height;
  }
}

// --demo, --desktop or --continue among the options: they change folder,
// so the paths are made absolute as they are read.
bool demoGiven(const Given& given) {
  // Looks at the options' presence before any is applied, because the settings file is read
  // earlier than the command line takes effect.
  for (const auto& [row, value] : given)
    if (std::string(row->name) == "demo" || std::string(row->name) == "desktop" ||
        std::string(row->name) == "continue")
      return true;
  return false;
}

// Takes '\r' off as well, so a settings file with CR LF line ends reads the same.
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// A settings line's value without its comment: a '#' after a blank begins
// one ("fullscreen = on   # for the big screen"); one inside a word (a
// file name) does not.
std::string withoutComment(const std::string& value) {
  // Starts at 1 because the test looks at the character before. The value comes in trimmed, so a
  // '#' at its very start belongs to it: "#x" stays "#x", while "on   # big" becomes "on".
  for (size_t i = 1; i < value.size(); ++i)
    if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t'))
      return trim(value.substr(0, i));
  return value;
}

// Stops at the first bad line, with the lines before it already stored in `out`. loadSettings()
// and loadOptions() therefore hand in options they can throw away, while parseSettings() gives the
// caller's own.
bool parseSettingsLines(const std::string& text, const std::string& fileName, bool absolutePaths,
                        Options& out, std::string& error) {
  // Line by line (a last line without its line end counts too).
  std::string line;
  size_t at = 0;
  for (int number = 1; at < text.size(); ++number) {
    const size_t end = text.find('\n', at);
    line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Steps over the line end. After a text that ends in one, `at` equals the size and the loop is
    // done, so no empty line is counted at the end.
    at = end == std::string::npos ? text.size() : end + 1;
    const std::string where = fileName + ":" + std::to_string(number) + ": ";
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The first '=' divides the line; further ones belong to the value.
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
      error = where + "expected \"name = value\"";
      return false;
    }
    const std::string name = trim(t.substr(0, eq));
    const std::string value = withoutComment(trim(t.substr(eq + 1)));
    const OptionRow* row = rowNamed(name);
    if (!row) {
      error = where + "unknown setting '" + shortPrintable(name) + "'";
      return false;
    }
    // Known but not allowed here: actions, the test options and those of a single run such as
    // record or replay.
    if (!row->inSettings) {
      error = where + "'" + name + "' is a command-line option only";
      return false;
    }
    // Set in place (a copy of the options a line would make a long file's
    // start quadratic); a bad value fails the whole file.
    std::string why;
    if (!setValue(*row, value, absolutePaths, out, why)) {
      error = where + "bad value for " + name + ": '" + shortPrintable(value) + "' (" + why + ")";
      return false;
    }
    // The file's name without its folder, and " line " spelt just so, since noteSource() looks for
    // that word to tell places apart.
    noteSource(out, name,
               "from " + std::filesystem::path(fileName).filename().string() + " line " +
                   std::to_string(number));
  }
  return true;
}

// The value's name in the manual: FILE as file, on|off as it stands.
std::string manValue(const std::string& v) {
  bool upper = !v.empty();
  // One character outside A to Z is enough to keep the text as it is: "FILE" becomes "file" and
  // "N" becomes "n", but "0..100" and "HOSTKEY:PCKEY" stand.
  for (const char ch : v) upper = upper && ch >= 'A' && ch <= 'Z';
  if (!upper) return v;
  std::string lower = v;
  for (char& ch : lower) ch = static_cast<char>(ch - 'A' + 'a');
  return lower;
}

// A name with its dashes as the manual writes them.
std::string manDashes(const std::string& s) {
  // A bare '-' in roff is a hyphen; the escaped one prints as the minus a reader can copy into a
  // shell.
  std::string out;
  for (const char ch : s) out += ch == '-' ? std::string("\\-") : std::string(1, ch);
  return out;
}

}  // namespace

// HH:MM:SS or HH:MM:SS.hh, two digits each. By hand rather than with
// std::regex, which would be most of the web page's program.
std::optional<double> parseClock(const std::string& text) {
  // The length is settled first, so the fixed positions read below all exist.
  if (text.size() != 8 && text.size() != 11) return std::nullopt;
  // Gives -1 when either character is no digit; the range test below then refuses the whole clock.
  auto two = [&](size_t at) {
    const char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  };
  if (text[2] != ':' || text[5] != ':' || (text.size() == 11 && text[8] != '.'))
    return std::nullopt;
  const int h = two(0), mi = two(3), s = two(6), hh = text.size() == 11 ? two(9) : 0;
  if (h < 0 || mi < 0 || s < 0 || hh < 0 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  // Seconds since midnight: "12:00:00.50" gives 12 * 3600 + 0.5 = 43200.5, and the latest,
  // "23:59:59.99", gives 86399.99.
  return (h * 60 + mi) * 60 + s + hh / 100.0;
}

namespace {

// --frontend's help and manual text, from the table of front ends.
std::string frontendHelp() {
  // With the window and the terminal built in this reads "window, terminal, headless or auto
  // (auto, the default: the window where a desktop display is, else the terminal)".
  std::string out = frontendNameList(false, "auto") + " (auto, the default: ";
  bool first = true;
  for (const FrontendRow& r : frontendRows()) {
    if (!r.interactive) continue;
    out += std::string(first ? "" : ", else ") + "the " + r.name + (r.where ? " " : "") +
           (r.where ? r.where : "");
    first = false;
  }
  // `first` still being true means no interactive row was found, so the headless one is what is
  // left to name.
  return out + (first ? "headless)" : ")");
}

std::string frontendMan() {
  std::string out;
  const auto rows = frontendRows();
  for (size_t i = 0; i < rows.size(); ++i) {
    out += std::string(".B ") + rows[i].name + "\n(" + rows[i].role + ")";
    // Of three rows the first ends in a comma, the second in "or" and the third in a full stop.
    // Each macro needs a line of its own, hence the line breaks.
    out += i + 2 < rows.size() ? ",\n" : i + 2 == rows.size() ? " or\n" : ".\n";
  }
  out += ".B auto\n(the default) chooses among them so.\n";
  for (const FrontendRow& r : rows)
    if (r.fallback)
      out +=
          std::string("A ") + r.name + " that cannot open falls back to the " + r.fallback + ".\n";
  return out;
}

}  // namespace

// Makes two passes over the table, so the options for tests follow the player's under their own
// heading while both keep the table's order.
std::string usageText() {
  std::string out =
      "usage: qor [OPTIONS] [WORLD ...]\n"
      "Plays a QOR world. Without WORLD the game lists the .QOR files here and asks.\n"
      "S in play saves the game; qor --continue WORLD goes on with it later.\n"
      "Options may stand anywhere; -- ends them. Those marked * may also stand in\n"
      "the settings file ~/.config/qor/qor.conf as \"name = value\" lines. An option\n"
      "without a value is switched off with --no-NAME or --NAME=off.\n\n";
  // Column 31 is where the help text starts; lines are wrapped to 79 characters.
  constexpr size_t kHelpColumn = 31, kWidth = 79;
  // The player's options, then those for tests and benchmarks.
  for (const bool forTests : {false, true}) {
    if (forTests) out += "\nFor tests and benchmarks:\n";
    for (const OptionRow& r : kOptions) {
      if (r.forTests != forTests) continue;
      std::string line = "  ";
      line += r.shortName ? std::string("-") + r.shortName + ", " : std::string("    ");
      line += std::string("--") + r.name;
      if (r.value) line += std::string("=") + r.value;
      // Three columns are needed after the name: one blank at least and the two for the star. "
      // --palette=vga|terminal" has 28 characters and just fits; the audio option's 32 do not, so
      // its name gets a line to itself.
      if (line.size() + 3 > kHelpColumn) {
        out += line + "\n";
        line.clear();
      }
      // Padded to 29 characters, so that with the two for the star the text begins at column 31.
      line.resize(kHelpColumn - 2, ' ');
      line += r.inSettings ? "* " : "  ";
      // The help text, wrapped at word ends under its column.
      const std::string help = r.help ? std::string(r.help) : frontendHelp();
      bool first = true;
      for (const std::string& w : words(help)) {
        // `first` is true at the start of a line, so a word longer than the column is put there
        // whole instead of being moved on again and again.
        if (!first && line.size() + 1 + w.size() > kWidth) {
          out += line + "\n";
          line.assign(kHelpColumn, ' ');
          first = true;
        }
        line += (first ? "" : " ") + w;
        first = false;
      }
      out += line + "\n";
    }
  }
  return out;
}

// Writes one .TP entry per row in one of three forms: a short and a long name, a name alone, or a
// name with its value. With '|' in the value the alternatives are set one by one; otherwise the
// value stands in italics as a whole.
std::string manOptionsText() {
  std::string out;
  for (const OptionRow& r : kOptions) {
    out += ".TP\n";
    const std::string name = "\\-\\-" + manDashes(r.name);
    if (r.shortName)
      out += std::string(".BR \\-") + r.shortName + " \", \" " + name + "\n";
    else if (!r.value)
      out += ".B " + name + "\n";
    else if (std::string(r.value).find('|') != std::string::npos) {
      // .BR alternates bold and roman: the names bold, the bars roman.
      std::string v = r.value, tag = ".BR " + name + "=";
      // "auto|none|wav:FILE" gives auto, none and wav: in bold with roman bars between them and
      // "file" in italics. The blanks round each bar matter, as .BR changes its font with every
      // argument.
      for (size_t at = 0;;) {
        const size_t bar = v.find('|', at);
        std::string alt = v.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        if (const size_t colon = alt.find(':'); colon != std::string::npos)
          alt = alt.substr(0, colon + 1) + "\\fI" + manValue(alt.substr(colon + 1)) + "\\fR";
        tag += alt;
        if (bar == std::string::npos) break;
        tag += " | ";
        at = bar + 1;
      }
      out += tag + "\n";
    } else {
      out += ".BI " + name + "= " + manValue(r.value) + "\n";
    }
    // .TQ adds the off form as a second tag over the same text.
    if (isSwitch(r) && !offName(r).empty()) out += ".TQ\n.B \\-\\-" + manDashes(offName(r)) + "\n";
    out += (r.man ? std::string(r.man) : frontendMan());
    // The next macro is recognised at the start of a line only, so a text without a final line end
    // gets one.
    if (out.back() != '\n') out += "\n";
  }
  return out;
}

// The command line alone, laid over what `out` already holds: no settings file, nothing
// remembered. When a value is bad, the ones before it are already in `out`, while its args are
// still the old ones.
bool parseOptions(int argc, char** argv, Options& out, std::string& error) {
  Given given;
  std::vector<std::string> tail;
  if (!scanCommandLine(argc, argv, given, tail, error)) return false;
  if (!apply(given, out, demoGiven(given), error)) return false;
  out.args = std::move(tail);
  return true;
}

// The paths stay as written, since no change of folder is known of here.
bool parseSettings(const std::string& text, const std::string& fileName, Options& out,
                   std::string& error) {
  return parseSettingsLines(text, fileName, false, out, error);
}

// Only the path is worked out; the file may not exist. An empty result, with neither variable
// usable, means no settings file, and readSettingsFile() takes it so.
std::filesystem::path settingsPath() {
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "qor" / "qor.conf";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".config" / "qor" / "qor.conf";
  return {};
}

namespace {

// 1 MiB, or 1048576 bytes.
constexpr size_t kLargestSettingsFile = 1u << 20;

// Having no settings file is a success and leaves `o` alone. A file that is there has to be
// readable and right to its last line, else the whole call fails.
bool readSettingsFile(Options& o, bool absolutePaths, std::string& error) {
  const std::filesystem::path path = settingsPath();
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return true;
  // A few lines of text: a FIFO or an endless file is refused, not waited for.
  std::string text;
  if (!readRegularFile(path.string(), kLargestSettingsFile, "the settings file", text, error))
    return false;
  return parseSettingsLines(text, path.string(), absolutePaths, o, error);
}

}  // namespace

// Works on a copy and moves it back at the end, so a bad line leaves `out` as it was. Relative
// paths stay relative, as no option that changes folder is looked at.
bool loadSettings(Options& out, std::string& error) {
  Options o = out;
  if (!readSettingsFile(o, false, error)) return false;
  out = std::move(o);
  return true;
}

// Starts from default options, not from what `out` holds, and replaces `out` as a whole on
// success; on failure it is untouched. The scan stores nothing yet, so the settings file can still
// go in under the command line's values.
bool loadOptions(int argc, char** argv, Options& out, std::string& error) {
  Given given;
  std::vector<std::string> tail;
  if (!scanCommandLine(argc, argv, given, tail, error)) return false;
  // Needed before the settings file is read: a relative soundfont there must be made absolute too
  // when the game is going to change folder.
  const bool demo = demoGiven(given);
  Options o;
  if (!readSettingsFile(o, demo, error)) return false;
  if (!apply(given, o, demo, error)) return false;
  o.args = std::move(tail);
  // A scripted run goes the same whatever a player's last run left.
  if (o.frontend != "headless" && !o.keys && !o.keysFile) {
    Remembered r;
    std::string why;
    if (readRemembered(rememberedPath(), r, why)) {
      applyRemembered(r, o);
    } else {
      // Unlike a bad settings file, remembered values that cannot be read do not stop the start: a
      // line on standard error, and the run goes on without them.
      std::fprintf(stderr, "qor: %s; what it remembers is not used\n", why.c_str());
      // Clears what a failed read may have left half filled.
      r = {};
    }
    o.remembered = r;
  }
  out = std::move(o);
  return true;
}

// The result can be read back as a settings file: what is set stands as "name = value", and the
// rest is in comments. An unset music answer gives "# music = on|off   (not set)".
std::string settingsText(const Options& o) {
  std::string out = "# QOR settings (" + settingsPath().string() +
                    ")\n# a value with no line above it saying where it came from is the default\n";
  for (const OptionRow& r : kOptions) {
    if (!r.inSettings || !r.show) continue;
    // Nullopt marks an option that has no value, not one at its default; the defaults are written
    // out as plain lines.
    const auto v = r.show(o);
    // Where a value that is not the default came from, on the line above.
    if (const auto from = o.sources.find(r.name); v && from != o.sources.end())
      out += std::string("# ") + r.name + ": " + from->second + "\n";
    if (v)
      out += std::string(r.name) + " = " + *v + "\n";
    else
      out += std::string("# ") + r.name + " = " + (r.value ? r.value : "on|off") + "   (not set)\n";
  }
  if (o.windowWidth > 0 && o.windowHeight > 0)
    out += "# the window opens at " + std::to_string(o.windowWidth) + " x " +
           std::to_string(o.windowHeight) + " (remembered)\n";
  if (o.remembered && !(*o.remembered == Remembered{}))
    out += "# remembered in " + rememberedPath().string() + "\n";
  return out;
}

// Compares texts from `show`, not fields, so it works alike for every type. With a music volume of
// 80 the list has ("music-volume", "80"); at the default it has nothing for it. The order is the
// table's.
std::vector<std::pair<std::string, std::string>> recordedOptions(const Options& o) {
  std::vector<std::pair<std::string, std::string>> out;
  const Options defaults;
  for (const OptionRow& r : kOptions) {
    if (r.recorded == Recorded::no) continue;
    // Called without a null test; rowsHoldTogether() sees to it that a recorded row has `show`.
    const auto v = r.show(o);
    // What stands at its default needs no line: a replay starts from them.
    if (v && v != r.show(defaults)) out.emplace_back(r.name, *v);
  }
  return out;
}

// Everything is first set in a separate Options, so a recording with an unknown, forbidden or bad
// entry is refused with `o` unchanged. Options::sources is not updated, so it goes on telling
// where this run's own values came from.
bool applyRecordedOptions(const std::vector<std::pair<std::string, std::string>>& recorded,
                          Options& o, std::string& error) {
  Options fromRecording;  // the defaults, then what the recording says
  for (const auto& [name, value] : recorded) {
    const OptionRow* row = rowNamed(name);
    std::string why;
    if (!row) {
      error = "the recording has an option this qor does not know: " + printable(name);
      return false;
    }
    if (row->recorded == Recorded::no) {
      error = "the recording has the option " + printable(name) +
              ", which is this run's own and never taken from a recording";
      return false;
    }
    // Goes to `set` directly instead of through setValue(), so a recorded path is taken as written
    // and not tied to the current folder.
    if (!row->set(fromRecording, value, why)) {
      error = "the recording's option " + name + " has a bad value: '" + shortPrintable(value) +
              "' (" + why + ")";
      return false;
    }
  }
  const Options defaults;
  for (const OptionRow& r : kOptions) {
    // A `yes` row is copied even when the recording does not mention it: recordedOptions() leaves
    // defaults out, so its absence means the default, and this run's own volume must give way to
    // it. The SoundFont, `unlessSet`, is copied just where this run chose none.
    if (r.recorded == Recorded::yes ||
        (r.recorded == Recorded::unlessSet && r.show(o) == r.show(defaults)))
      r.copy(o, fromRecording);
  }
  return true;
}

}  // namespace qor
