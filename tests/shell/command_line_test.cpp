// The command line, the settings file and the answers given ahead, on the
// option parser and on the real program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "frontend/options.h"
#include "frontend/program_setup.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qor {
namespace {

using test::TempDir;

bool parse(std::vector<std::string> words, Options& o, std::string& error) {
  // The program name goes in before any pointer is taken, because inserting can move the strings.
  // The words are passed by value so that the pointers refer to this function's own copies, which
  // live until it returns.
  words.insert(words.begin(), "qor");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // The closing null follows the convention for argv and is not part of the count, which comes
  // from words.size().
  argv.push_back(nullptr);
  return parseOptions(static_cast<int>(words.size()), argv.data(), o, error);
}

TEST(CommandLine, ValuesInBothFormsOptionsAnywhereAndTheTailInItsOrder) {
  Options o;
  std::string error;
  // Values come both as a separate word and after "=", and plain words stand between the options.
  // Everything behind "--" is kept as it is, even where it looks like an option.
  ASSERT_TRUE(parse({"MY", "--palette", "terminal", "WORLD", "--blink=off", "--audio=wav:a b.wav",
                     "--speaker-filter", "--", "--music=on", "-h"},
                    o, error))
      << error;
  EXPECT_EQ(o.palette, Palette::Terminal);
  EXPECT_EQ(o.blink, Blink::Off);
  EXPECT_EQ(o.audio, AudioMode::Wav);
  EXPECT_EQ(o.audioFile, "a b.wav");
  EXPECT_TRUE(o.speakerFilter);
  // The answers have three states: not given, on and off. Here this means not given, while the
  // comparison of p.music with false further down means it was given as off.
  EXPECT_FALSE(o.music);  // after "--" it is a word of the tail
  EXPECT_FALSE(o.help);
  EXPECT_EQ(o.args, (std::vector<std::string>{"MY", "WORLD", "--music=on", "-h"}));

  Options p;
  // Two short options share one dash, and the empty word after --midi counts as its value instead
  // of being skipped.
  ASSERT_TRUE(parse({"-hV", "--pal=vga", "--midi", "", "--music=off", "--speaker=on"}, p, error));
  EXPECT_TRUE(p.help && p.version);
  EXPECT_EQ(p.palette, Palette::Vga);  // a unique prefix
  EXPECT_EQ(p.midi, "");               // Enter alone at the MIDI prompt
  EXPECT_EQ(p.music, false);
  EXPECT_EQ(p.speaker, true);
  EXPECT_TRUE(p.args.empty());
}

TEST(CommandLine, UnknownOptionsAndBadValuesSayWhatIsWrong) {
  // Each text needs to be only the beginning of the message, so some entries leave out the end.
  // "--s" is refused because several options begin that way, among them --speaker and
  // --screen-dump, while "--pal" above fits just one.
  const struct {
    std::vector<std::string> words;
    const char* error;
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
      {{"--screen-dump=a.png"}, "bad value for --screen-dump"},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(parse(c.words, o, error)) << c.words[0];
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    // The message carries no line break of its own, since the program prints it as a single line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, AnswersAheadAreTheKeysAPlayerTypes) {
  Options o;
  o.midi = "TUNE";
  o.music = false;
  o.speaker = true;
  StartupAnswers a = startupAnswers(o);
  // The name is split into one string per key, as the keyboard would deliver it, with Enter as the
  // carriage return at the end.
  EXPECT_EQ(a.at(StartupMoment::MidiPrompt), (std::vector<std::string>{"T", "U", "N", "E", "\r"}));
  // The options set above have no say in controller or video mode, yet those questions are
  // answered as well, with k and c, so that the run gets past them.
  EXPECT_EQ(a.at(StartupMoment::Controller), std::vector<std::string>{"k"});
  EXPECT_EQ(a.at(StartupMoment::VideoMode), std::vector<std::string>{"c"});
  EXPECT_EQ(a.at(StartupMoment::Music), std::vector<std::string>{"n"});
  EXPECT_EQ(a.at(StartupMoment::Speaker), std::vector<std::string>{"y"});
  // Title and last wait stay with the player here, because noTitle is not set.
  EXPECT_TRUE(a.at(StartupMoment::Title).empty());
  EXPECT_TRUE(a.at(StartupMoment::LastWait).empty());
  Options none;
  // With nothing given, no moment has any keys, so even k and c are not typed and each question is
  // asked.
  for (const auto& keys : startupAnswers(none).keys) EXPECT_TRUE(keys.empty());
}

TEST(SettingsFile, LinesCommentsAndTheReasonOfABadLine) {
  Options o;
  std::string error;
  // Blank lines and lines with "#" are passed over, and blanks around name and value are dropped,
  // but the blank inside the file name stays. A switch such as no-title needs "= on" here, though
  // it stands alone on the command line.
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
      {"speaker = sometimes\n", "q.conf:1: bad value for speaker: 'sometimes' (on or off)"},
  };
  for (const auto& c : cases) {
    Options p;
    EXPECT_FALSE(parseSettings(c.text, "q.conf", p, error));
    // The whole message is compared, and since the string is shared by all cases, each failing
    // parse has to replace the text of the one before.
    EXPECT_EQ(error, c.error);
  }
}

// The real program in `dir`, with its own settings folder; stdin from
// /dev/null unless `input` is given.
struct QorRun {
  // Stays -1 when the program did not end by itself, for instance when a signal stopped it.
  int status = -1;
  std::string out, err;
};
QorRun qor(const TempDir& dir, const std::string& args, const std::string& input = "< /dev/null") {
  // The settings folder is pointed into the test's own directory, so the settings of whoever runs
  // the tests have no influence. The paths are quoted, but args is not, so the shell splits it
  // into words and a test can add its own quotes.
  const std::string cmd = "cd '" + dir.str() + "' && XDG_CONFIG_HOME='" + dir.str() +
                          "/config' '" QOR_BINARY_DIR "/qor' " + args + " " + input +
                          " >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  QorRun r;
  // std::system returns a wait status, not the exit code, so the code has to be taken out of it.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = dir.read("out.txt");
  r.err = dir.read("err.txt");
  // The two capture files lie in the tested directory and are removed once read, so that filesIn
  // counts only what the program left behind.
  std::filesystem::remove(dir.path() / "out.txt");
  std::filesystem::remove(dir.path() / "err.txt");
  return r;
}

// Counts the entries directly in the directory; a folder counts as one, whatever it holds.
size_t filesIn(const TempDir& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

TEST(Program, HelpVersionAndRefusalsCreateNothing) {
  TempDir dir;
  QorRun r = qor(dir, "-h");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: qor [OPTIONS] [WORLD ...]", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("--print-config"), std::string::npos);
  r = qor(dir, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("qor ", 0), 0u);
  // Input from a regular file is refused just like /dev/null, since neither is a terminal. In "-h
  // -x" the unknown option wins over the help.
  const struct {
    const char* args;
    const char* input;
    const char* err;
  } refused[] = {
      {"", "< /dev/null",
       "qor: standard input is not a terminal; use --frontend=headless --keys=... to run a "
       "script\n"},
      {"A", "< '" QOR_SOURCE_DIR "/README.md'", "qor: standard input is not a terminal"},
      {"--frontend=terminal A", "< /dev/null", "qor: standard input is not a terminal"},
      {"-h -x", "< /dev/null", "qor: unknown option '-x'"},
      {"--frontend=terminal --keys=x A", "< /dev/null",
       "qor: a key script is for the headless front end (--frontend=headless)\n"},
      {"--demo A", "< /dev/null", "qor: --demo plays the demo world; it takes no world name\n"},
  };
  for (const auto& c : refused) {
    r = qor(dir, c.args, c.input);
    // A refusal ends with status 2, apart from the 0 of help and version.
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    // Exactly one line break means that one line was printed and nothing followed it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Checked once at the end, this covers every run above, since they all shared the directory.
  EXPECT_EQ(filesIn(dir), 0u);
}

TEST(Program, OptionsAroundTheWorldNameLeaveTheTailAlone) {
  TempDir dir;
  dir.write("DEMO.QOR", "");
  // The name stands before an option, after an option with a separate value, and after "--". Each
  // time it must be found and become DEMO.QOR.
  for (const char* args : {"DEMO --audio=none", "--palette vga DEMO", "-- DEMO"}) {
    test::ProgramRun r = test::runProgram(dir, args, "x{Enter}");
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.word("worldFileName"), "DEMO.QOR") << args;
  }
}

// A run with every start-up answer typed by hand and one with them given
// ahead end in the same screen and the same state.
TEST(Program, AnswersAheadGiveTheSameRunAsTypedByHand) {
  TempDir dir;
  dir.write("A.QOR", "");
  dir.write("TUNE.MID", "");
  // The script in order: the MIDI name with Enter, a space for the title, k for the controller, c
  // for the video mode, n for music, y for the speaker, and a space for the last wait. The second
  // run keeps only the two spaces, and the third, with --no-title, needs neither.
  const test::ProgramRun byHand = test::runProgram(dir, "A", "TUNE{Enter} kcny {wait 1}");
  const test::ProgramRun ahead =
      test::runProgram(dir, "--midi=TUNE --music=off --speaker=on A", "  {wait 1}");
  const test::ProgramRun noTitle =
      test::runProgram(dir, "--midi TUNE --music off --speaker on --no-title A", "{wait 1}");
  EXPECT_EQ(byHand.word("midiFileName"), "TUNE.MID");
  EXPECT_EQ(byHand.number("speakerEnabled"), 1);
  EXPECT_EQ(byHand.number("boardDrawn"), 1);  // on the board
  for (const test::ProgramRun* r : {&ahead, &noTitle}) {
    EXPECT_EQ(r->status, 0);
    // Character and colour of all 25 rows are compared, so a question that left different traces
    // on the screen would be found.
    for (int row = 1; row <= 25; ++row)
      EXPECT_TRUE(std::equal(r->screen[row - 1].begin(), r->screen[row - 1].end(),
                             byHand.screen[row - 1].begin(),
                             [](Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }))
          << "row " << row << ": " << r->text(row, 1, 80) << " | " << byHand.text(row, 1, 80);
    // The clock runs on with the keys typed, so only the state's clock
    // readings may differ; everything else is the same.
    EXPECT_EQ(r->word("midiFileName"), "TUNE.MID");
    for (const char* f : {"musicEnabled", "speakerEnabled", "boardDrawn", "playerRow", "playerCol",
                          "health", "quietMode"})
      EXPECT_EQ(r->number(f), byHand.number(f)) << f;
  }
}

TEST(Program, TheQuestionsStillShowAndAnAnswerNotGivenIsAsked) {
  TempDir dir;
  dir.write("A.QOR", "");
  dir.write("TUNE.MID", "");
  // Only the music is given: the speaker question waits for the player.
  const test::ProgramRun r = test::runProgram(dir, "--music=off A", "x{Enter} ");
  EXPECT_EQ(r.text(9, 1, 47), "  Game controller:  K)eyboard,  K)eyboard ;)? k");
  EXPECT_EQ(r.text(12, 1, 36), "  Video mode:  C)olor,  C)olor ;)? c");
  EXPECT_EQ(r.text(15, 1, 28), "  MIDI Music:  Y)es,  N)o? n");
  // The underscore in place of an answer shows that the question is still open.
  EXPECT_EQ(r.text(18, 1, 28), "  PC Speaker:  Y)es,  N)o? _");
}

TEST(Program, SettingsFileTheCommandLineWinsAndPrintConfig) {
  TempDir dir;
  dir.write("config/qor/qor.conf", "palette = terminal\nmusic = off\nmidi = TUNE\n");
  // Music is off in the file and on in the command line, so the value printed tells which one won;
  // palette and midi come from the file alone.
  QorRun r = qor(dir, "--print-config --music=on");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\npalette = terminal\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nmusic = on\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nmidi = TUNE\n"), std::string::npos) << r.out;
  // A setting without a value is printed as a comment line, so reading the output back leaves it
  // not given.
  EXPECT_NE(r.out.find("\n# speaker = on|off"), std::string::npos) << r.out;
  // What it prints reads back as the same settings.
  dir.write("config/qor/qor.conf", r.out);
  // This time no option is passed: the "music = on" that came from the command line now comes from
  // the file, and the output must be the same to the letter.
  EXPECT_EQ(qor(dir, "--print-config").out, r.out);

  dir.write("config/qor/qor.conf", "blink = off\n\nfrontend = window-ish\n");
  r = qor(dir, "--print-config");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qor: " + dir.str() +
                       "/config/qor/qor.conf:3: bad value for frontend: 'window-ish' (terminal or "
                       "headless)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "A.QOR"));

  // The answers from the file are typed as the command line's would be.
  dir.write("config/qor/qor.conf", "midi = TUNE\nmusic = off\nspeaker = off\nno-title = on\n");
  dir.write("A.QOR", "");
  dir.write("TUNE.MID", "");
  const test::ProgramRun run = test::runProgram(dir, "A", "{wait 1}");
  // The script holds no key at all, so the board can only have been reached if the file answered
  // every question and skipped the title.
  EXPECT_EQ(run.number("boardDrawn"), 1);
  EXPECT_EQ(run.word("midiFileName"), "TUNE.MID");
}

TEST(Program, DemoPlaysTheBundledWorldFromAnyFolder) {
  TempDir dir;
  // The directory is empty, so the world cannot come from it. The two spaces pass the title and
  // the last wait, which the three answers do not cover.
  const test::ProgramRun r =
      test::runProgram(dir, "--demo --midi=DEMO --music=off --speaker=off", "  ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.word("worldFileName"), "DEMO.QOR");
  EXPECT_EQ(r.number("boardDrawn"), 1);
  // Its dumps are written where they were named; no world is made here.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "F.cells"));
  // The bundled world is played without a copy being left in the player's folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "DEMO.QOR"));
}

}  // namespace
}  // namespace qor
