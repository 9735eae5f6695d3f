// The option parser, the settings file and the answers given ahead.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "frontend/app/frontends.h"
#include "frontend/app/options.h"
#include "frontend/app/program_setup.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qor {
namespace {

using test::TempDir;

// The words of a text, and its lines.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  // The blank added at the end closes the last word, so nothing is left to flush after the loop.
  // Runs of blanks and newlines give no empty words, since a word is stored just when it has
  // letters.
  for (const char c : text + " ") {
    if (c != ' ' && c != '\n') {
      w += c;
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  return out;
}
// Cuts at newlines and drops them. A newline at the very end opens no further line, so "a\nb\n"
// gives "a" and "b", while an empty line in the middle is kept as an empty string.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    // Without a further newline, end is npos and the count is huge; substr cuts it to what is left
    // of the text.
    out.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// Runs the parser on an argv built like main's. The words are taken by value because argv points
// into them, and the program name must go in before the pointers are collected, as the insert
// moves the strings. The closing null is not counted in argc. The options in o are not reset here,
// so a test can parse a settings file into them first and the command line after it.
bool parse(std::vector<std::string> words, Options& o, std::string& error) {
  words.insert(words.begin(), "qor");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parseOptions(static_cast<int>(words.size()), argv.data(), o, error);
}

TEST(CommandLine, ValuesInBothFormsOptionsAnywhereAndTheTailInItsOrder) {
  Options o;
  std::string error;
  ASSERT_TRUE(parse({"MY", "--palette", "terminal", "WORLD", "--blink=off", "--audio=wav:a b.wav",
                     "--speaker-filter", "--", "--music=on", "-h"},
                    o, error))
      << error;
  EXPECT_EQ(o.palette, Palette::Terminal);
  EXPECT_EQ(o.blink, Blink::Off);
  EXPECT_EQ(o.audio, AudioMode::Wav);
  EXPECT_EQ(o.audioFile, "a b.wav");
  EXPECT_TRUE(o.speakerFilter);
  EXPECT_FALSE(o.music);  // after "--" it is a word of the tail
  EXPECT_FALSE(o.help);
  EXPECT_EQ(o.args, (std::vector<std::string>{"MY", "WORLD", "--music=on", "-h"}));

  Options p;
  // Two short options share one word here, and the empty word after --midi counts as its value
  // rather than as a missing one.
  ASSERT_TRUE(parse({"-hV", "--pal=vga", "--midi", "", "--music=off", "--speaker=on"}, p, error));
  EXPECT_TRUE(p.help && p.version);
  EXPECT_EQ(p.palette, Palette::Vga);  // a unique prefix
  EXPECT_EQ(p.midi, "");               // Enter alone at the MIDI prompt
  EXPECT_EQ(p.music, false);
  EXPECT_EQ(p.speaker, true);
  EXPECT_TRUE(p.args.empty());
}

TEST(CommandLine, UnknownOptionsAndBadValuesSayWhatIsWrong) {
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--nope"}, "unknown option '--nope' (see qor --help)"},
      {{"-x"}, "unknown option '-x' (see qor --help)"},
      {{"--s"}, "ambiguous option '--s'"},
      {{"--palette"}, "option --palette needs a value"},
      {{"--demo=yes"}, "option --demo takes no value"},
      {{"--palette=ega"}, "bad value for --palette: 'ega' (vga or terminal)"},
      {{"--music=maybe"}, "bad value for --music: 'maybe' (on or off)"},
      {{"--midi=A,B"}, "bad value for --midi: 'A,B'"},
      {{"--audio=wav:"}, "bad value for --audio"},
      {{"--clock=24:00:00"}, "bad value for --clock"},
      {{"--screen-dump=a.bmp"}, "bad value for --screen-dump"},
      // A huge value is cut, with its length.
      {{"--clock=" + std::string(100000, '9')},
       "bad value for --clock: '" + std::string(64, '9') + "... (100000 bytes)'"},
  };
  for (const auto& c : cases) {
    // Fresh options for each case, so that no case depends on what an earlier one left behind.
    Options o;
    std::string error;
    EXPECT_FALSE(parse(c.words, o, error)) << c.words[0];
    // rfind with position 0 matches at the start alone, so the table may give just the beginning
    // of a message, as it does for the ambiguous --s and the bad --clock. The check after it keeps
    // the message on one line.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, AnswersAheadAreTheKeysAPlayerTypes) {
  Options o;
  o.midi.emplace("TUNE");
  o.music = false;
  o.speaker = true;
  StartupAnswers a = startupAnswers(o);
  // A name is typed one key at a time, with Return to end it: four letters make five entries.
  EXPECT_EQ(a.at(StartupMoment::MidiPrompt), (std::vector<std::string>{"T", "U", "N", "E", "\r"}));
  // The controller and video mode questions get a key as well, though no option set above names
  // them. Without options, as checked at the end, every moment's list stays empty.
  EXPECT_EQ(a.at(StartupMoment::Controller), std::vector<std::string>{"k"});
  EXPECT_EQ(a.at(StartupMoment::VideoMode), std::vector<std::string>{"c"});
  EXPECT_EQ(a.at(StartupMoment::Music), std::vector<std::string>{"n"});
  EXPECT_EQ(a.at(StartupMoment::Speaker), std::vector<std::string>{"y"});
  EXPECT_TRUE(a.at(StartupMoment::Title).empty());
  EXPECT_TRUE(a.at(StartupMoment::LastWait).empty());
  Options none;
  for (const auto& keys : startupAnswers(none).keys) EXPECT_TRUE(keys.empty());
}

TEST(SettingsFile, LinesCommentsAndTheReasonOfABadLine) {
  Options o;
  std::string error;
  ASSERT_TRUE(
      parseSettings("# mine\n\n  palette = terminal  \nmusic=on\nno-title = on\n"
                    "audio = wav:/tmp/x y.wav\n",
                    "q.conf", o, error))
      << error;
  EXPECT_EQ(o.palette, Palette::Terminal);
  EXPECT_EQ(o.music, true);
  EXPECT_TRUE(o.noTitle);
  EXPECT_EQ(o.audioFile, "/tmp/x y.wav");

  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"palette = vga\nblink\n", "q.conf:2: expected \"name = value\""},
      {"\n\ncolour = red\n", "q.conf:3: unknown setting 'colour'"},
      {"keys = abc\n", "q.conf:1: 'keys' is a command-line option only"},
      {"continue = on\n", "q.conf:1: 'continue' is a command-line option only"},
      {"speaker = sometimes\n", "q.conf:1: bad value for speaker: 'sometimes' (on or off)"},
  };
  for (const auto& c : cases) {
    Options p;
    EXPECT_FALSE(parseSettings(c.text, "q.conf", p, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(CommandLine, EverySwitchHasAnOffFormThatWinsOverTheSettingsFile) {
  // fullscreen and speaker-filter on in the file, off again on the line.
  const std::string file = "fullscreen = on   # the big screen\nspeaker-filter = on\n";
  // Three spellings of off: the value, the no- prefix, and a shortened no- name beside "no" as a
  // value.
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"--fullscreen=off", "--speaker-filter=off"},
                                             {"--no-fullscreen", "--no-speaker-filter"},
                                             {"--no-fulls", "--speaker-filter=no"}}) {
    Options o;
    std::string error;
    ASSERT_TRUE(parseSettings(file, "q.conf", o, error)) << error;
    // Both must be on at this point, or the checks for off below would pass without the command
    // line having done anything.
    ASSERT_TRUE(o.fullscreen && o.speakerFilter);
    ASSERT_TRUE(parse(words, o, error)) << error;
    EXPECT_FALSE(o.fullscreen) << words[0];
    EXPECT_FALSE(o.speakerFilter) << words[1];
  }
  // Every switch of the table, both ways (the two that are not settings
  // by their fields).
  auto state = [](const Options& x) {
    // Two switches do not show in the settings text, so a letter or a dash is added for each. With
    // record-embed alone on, the text ends in "E-".
    return settingsText(x) + (x.recordEmbed ? "E" : "-") + (x.replayForce ? "F" : "-");
  };
  for (const std::string name : {"no-title", "speaker-filter", "integer-scaling", "fullscreen",
                                 "record-embed", "replay-force"}) {
    Options on, off;
    std::string error;
    ASSERT_TRUE(parse({"--" + name}, on, error)) << error;
    // Both forms on one line: the later one wins, so this ends up off.
    ASSERT_TRUE(parse({"--" + name + "=on", "--" + name + "=off"}, off, error)) << error;
    EXPECT_NE(state(on), state(off)) << name;
    // A name that already begins with no- is left out, as its opposite would read --no-no-title.
    if (!name.starts_with("no-")) {
      // Starts from the options with the switch on, so the no- form has to clear it and not merely
      // leave a default alone.
      Options again = on;
      ASSERT_TRUE(parse({"--no-" + name}, again, error)) << error;
      EXPECT_EQ(state(again), state(off)) << name;
    }
  }
  Options o;
  std::string error;
  EXPECT_FALSE(parse({"--no-fullscreen=on"}, o, error));
  EXPECT_EQ(error, "option --no-fullscreen takes no value");
  EXPECT_FALSE(parse({"--fullscreen=maybe"}, o, error));
  EXPECT_EQ(error, "bad value for --fullscreen: 'maybe' (on or off)");
  EXPECT_FALSE(parse({"--help=off"}, o, error)) << "an action has no off form";
}

// Every option whose values are names: --help (and the manual, made from
// the same row) lists them, the error text for a bad one lists the same,
// each is taken and --print-config shows it back, and --print-config's
// default is one of them.
TEST(CommandLine, NamedValuesAreTheSameInHelpErrorsAndPrintConfig) {
  // Gathers the alternatives from the words of the help text that look like --name=a|b. In
  // "--blink=on|off" the equals sign is at 7, so the name is the 5 characters from 2, and the loop
  // then cuts the rest at the bars.
  std::map<std::string, std::vector<std::string>> named;
  for (const std::string& w : words(usageText())) {
    const size_t eq = w.find('=');
    if (!w.starts_with("--") || eq == std::string::npos || w.find('|') == std::string::npos)
      continue;
    std::vector<std::string>& alts = named[w.substr(2, eq - 2)];
    for (size_t at = eq + 1;;) {
      const size_t bar = w.find('|', at);
      alts.push_back(w.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
  }
  // --frontend's names are the front ends' table's, and auto.
  named["frontend"] = {};
  for (const FrontendRow& r : frontendRows()) named["frontend"].push_back(r.name);
  named["frontend"].push_back("auto");
  EXPECT_NE(usageText().find(frontendNameList(false, "auto")), std::string::npos);
  // Guards the gathering itself: if the help text were laid out differently, the map could come
  // out nearly empty and the loop below would pass with little checked.
  for (const char* name : {"music", "speaker", "palette", "blink", "audio"})
    EXPECT_TRUE(named.count(name)) << name << " lists its values in --help";

  // The settings file's line for `name` in --print-config's text.
  auto shown = [](const Options& o, const std::string& name) {
    // The " = " belongs to the match, so that "speaker" does not pick up the line of
    // "speaker-filter". The value starts 3 characters after the name.
    for (const std::string& line : lines(settingsText(o)))
      if (line.starts_with(name + " = ")) return line.substr(name.size() + 3);
    return std::string("(not set)");
  };
  for (const auto& [name, alts] : named) {
    Options o;
    std::string error;
    // No list has "zzz", so this fails and leaves in error the text that must name the
    // alternatives.
    EXPECT_FALSE(parse({"--" + name + "=zzz"}, o, error)) << name;
    for (const std::string& alt : alts) {
      EXPECT_NE(error.find(alt), std::string::npos) << error << " lacks " << alt;
      // wav:FILE stands for any file.
      const std::string value =
          alt.ends_with(":FILE") ? alt.substr(0, alt.size() - 4) + "x.wav" : alt;
      Options given;
      ASSERT_TRUE(parse({"--" + name + "=" + value}, given, error)) << error;
      EXPECT_EQ(shown(given, name), value) << name;
    }
    const std::string byDefault = shown(Options{}, name);
    // A setting without a line has no default to compare with the list.
    if (byDefault != "(not set)") {
      EXPECT_NE(std::find(alts.begin(), alts.end(), byDefault), alts.end())
          << "--print-config shows " << name << " = " << byDefault
          << ", which --help does not list";
    }
  }
}

TEST(SettingsFile, ACommentAfterAValueButNotInsideAName) {
  Options o;
  std::string error;
  ASSERT_TRUE(
      parseSettings("font = my#font.psf   # the big one\nscale = 2\t# two\n"
                    "midi = TUNE #1\n",
                    "q.conf", o, error))
      << error;
  EXPECT_EQ(o.font, "my#font.psf");
  EXPECT_EQ(o.scale, 2);
  // value_or gives a readable mismatch if the setting is missing, where dereferencing an empty
  // optional would be undefined.
  EXPECT_EQ(o.midi.value_or("-"), "TUNE");
}

TEST(CommandLine, WithDemoEveryPathIsWhereThePlayerStarted) {
  // The expected paths are built from the directory the test runs in, so no fixed location is
  // assumed.
  const std::string here = std::filesystem::current_path().string();
  Options o;
  std::string error;
  // --demo stands after the path options, so its effect must not depend on coming first.
  ASSERT_TRUE(
      parse({"--record=run.rec", "--font=my.psf", "--audio=wav:out.wav", "--bench-log=b.log",
             "--keys-file=k.txt", "--screen-dump=s.txt", "--state-dump=st.json",
             "--soundfont=gm.sf2", "--replay=old.rec", "--demo", "--midi=DEMO"},
            o, error))
      << error;
  EXPECT_EQ(*o.record, here + "/run.rec");
  EXPECT_EQ(o.font, here + "/my.psf");
  // The directory goes in front of the file name alone, after "wav:" has been split off.
  EXPECT_EQ(o.audioFile, here + "/out.wav");
  EXPECT_EQ(o.benchLog, here + "/b.log");
  EXPECT_EQ(*o.keysFile, here + "/k.txt");
  EXPECT_EQ(o.screenDumps, std::vector<std::string>{here + "/s.txt"});
  EXPECT_EQ(o.stateDump, here + "/st.json");
  EXPECT_EQ(o.soundfont, here + "/gm.sf2");
  EXPECT_EQ(*o.replay, here + "/old.rec");
  EXPECT_EQ(o.midi.value_or("-"), "DEMO") << "a name that is no path stays";
  // Without --demo the names stay as given.
  Options p;
  ASSERT_TRUE(parse({"--record=run.rec", "--audio=wav:out.wav"}, p, error));
  EXPECT_EQ(*p.record, "run.rec");
  EXPECT_EQ(p.audioFile, "out.wav");
}

}  // namespace
}  // namespace qor
