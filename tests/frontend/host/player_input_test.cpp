// What a player reaches the game with besides the PC's keys: the gamepad's
// table and its repeats, the start-up questions' "yes" and "no", key
// bindings (window scan codes, terminal key texts), the volume keys, and
// what the game remembers between runs with the order of its sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/keyboard.h"
#include "frontend/app/options.h"
#include "frontend/app/remembered.h"
#include "frontend/host/key_bindings.h"
#include "frontend/host/pad_input.h"
#include "frontend/host/volume_keys.h"
#include "shell/shell.h"
#include "support/temp_dir.h"
#include "world/startup_answers.h"

namespace qor {
namespace {

using test::TempDir;

// An extended key's text is two characters, a NUL and then the scan code. A plain C literal would
// end at the NUL, so these are built as std::string.
const std::string kUp = extendedKey(scan::kUp), kDown = extendedKey(scan::kDown),
                  kLeft = extendedKey(scan::kLeft), kRight = extendedKey(scan::kRight);
using Keys = std::vector<std::string>;

// Press and release carry the same time, so no repeat falls due between them. Keys typed by the
// release would land in the result too and fail the comparison.
Keys press(PadInput& pad, PadButton b, double t = 0) {
  Keys k;
  pad.button(b, true, t, k);
  pad.button(b, false, t, k);
  return k;
}

TEST(Gamepad, ButtonsTypeTheirKeysInPlayAndTheQuestionsYesAndNo) {
  const struct {
    PadButton button;
    // An empty list means the button types nothing at that moment. The directions type the same
    // key in play and at a question, while X, Y, Back and Start fall silent there.
    Keys play, atMusicQuestion, atMidiPrompt;
  } cases[] = {
      {PadButton::A, {" "}, {"y"}, {"D", "E", "M", "O", "\r"}},
      {PadButton::B, {}, {"n"}, {}},
      {PadButton::X, {"m"}, {}, {}},
      {PadButton::Y, {"b"}, {}, {}},
      {PadButton::Back, {"h"}, {}, {}},
      {PadButton::Start, {"p"}, {}, {}},
      {PadButton::Up, {kUp}, {kUp}, {kUp}},
      {PadButton::Down, {kDown}, {kDown}, {kDown}},
      {PadButton::Left, {kLeft}, {kLeft}, {kLeft}},
      {PadButton::Right, {kRight}, {kRight}, {kRight}},
  };
  // One PadInput goes through play, two questions and play again, so a prompt that outlived its
  // question would show in the last comparison.
  for (const auto& c : cases) {
    SCOPED_TRACE(padMapping(c.button).label);
    PadInput pad;
    EXPECT_EQ(press(pad, c.button), c.play);
    pad.setPrompt(promptKeysFor(StartupMoment::Music, {}));
    EXPECT_EQ(press(pad, c.button), c.atMusicQuestion);
    // The one file DEMO.MID turns "yes" into its name typed letter by letter and Enter. This
    // prompt has no "no", so B types nothing.
    pad.setPrompt(promptKeysFor(StartupMoment::MidiPrompt, {"DEMO.MID"}));
    EXPECT_EQ(press(pad, c.button), c.atMidiPrompt);
    // Empty prompt keys end the question and give A and B their keys of play back.
    pad.setPrompt({});
    EXPECT_EQ(press(pad, c.button), c.play) << "back in play";
    // The browser finds the same row by the standard layout's index.
    const PadMapping* web = padMappingOfWebIndex(padMapping(c.button).webIndex);
    // A null row has to stop the test here, since the next line reads through the pointer.
    ASSERT_TRUE(web);
    EXPECT_EQ(web->button, c.button);
  }
  EXPECT_FALSE(padMappingOfWebIndex(16)) << "the home button is no key";
}

TEST(Gamepad, EachStartUpMomentHasItsYes) {
  EXPECT_EQ(promptKeysFor(StartupMoment::Title, {}).yes, Keys{"\r"});
  EXPECT_EQ(promptKeysFor(StartupMoment::Controller, {}).yes, Keys{"k"});
  EXPECT_EQ(promptKeysFor(StartupMoment::VideoMode, {}).yes, Keys{"c"});
  EXPECT_EQ(promptKeysFor(StartupMoment::Speaker, {}), (PromptKeys{{"y"}, {"n"}}));
  EXPECT_EQ(promptKeysFor(StartupMoment::LastWait, {}).yes, Keys{"\r"});
  // The only file of the folder, without its extension; with none, several
  // or one the prompt would not take as it stands, Enter alone.
  EXPECT_EQ(fileNameKeys({"a1.mid"}), (Keys{"a", "1", "\r"}));
  for (const Keys& listed : {Keys{}, Keys{"A.MID", "B.MID"}, Keys{"A,B.MID"}, Keys{"\"Q\".MID"}})
    EXPECT_EQ(fileNameKeys(listed), Keys{"\r"}) << listed.size();
}

// Time is handed in with each call, so the test steps through the delay without sleeping. The
// repeats come from tick(), not from button().
TEST(Gamepad, AHeldDirectionStepsOnceThenRepeatsAtTheKeyboardsRate) {
  PadInput pad;
  Keys k;
  pad.button(PadButton::Right, true, 10.0, k);
  EXPECT_EQ(k, Keys{kRight});
  pad.tick(10.49, k);
  EXPECT_EQ(k.size(), 1u) << "nothing before the repeat delay";
  ASSERT_TRUE(pad.nextRepeat());
  EXPECT_DOUBLE_EQ(*pad.nextRepeat(), 10.5);
  // The three keys are the press at 10.0, the first repeat at 10.5 and one more a single repeat
  // interval later.
  pad.tick(10.5, k);
  pad.tick(10.5 + 1 / kPadRepeatRate, k);
  EXPECT_EQ(k, (Keys{kRight, kRight, kRight}));
  // Up pressed over it takes over at once; let go, Right holds again
  // without a step of its own.
  pad.button(PadButton::Up, true, 11.0, k);
  EXPECT_EQ(k.back(), kUp);
  pad.button(PadButton::Up, false, 11.1, k);
  // Three Rights and one Up make four: letting Up go typed nothing.
  EXPECT_EQ(k.size(), 4u);
  // This is half a second after Up was let go. The last key in the list was still Up, so a Right
  // at the end can come from this tick alone.
  pad.tick(11.6, k);
  EXPECT_EQ(k.back(), kRight);
  pad.button(PadButton::Right, false, 11.7, k);
  EXPECT_FALSE(pad.nextRepeat());
  const size_t n = k.size();
  pad.tick(20, k);
  EXPECT_EQ(k.size(), n) << "nothing held, nothing typed";
}

TEST(Gamepad, TheStickWalksPastItsDeadZoneOnceAPush) {
  // The limit itself still counts as rest, on both axes and with either sign.
  EXPECT_FALSE(stickDirection(kPadStickDeadZone, -kPadStickDeadZone));
  EXPECT_EQ(stickDirection(20000, 3000), PadButton::Right);
  // The axis pushed further decides: 20000 to the left beats 19000 down. Positive y is down, as
  // the last two cases show.
  EXPECT_EQ(stickDirection(-20000, 19000), PadButton::Left);
  EXPECT_EQ(stickDirection(3000, -30000), PadButton::Up);
  EXPECT_EQ(stickDirection(-30000, 32767), PadButton::Down);
  PadInput pad;
  Keys k;
  // A push moving on within its direction steps once; a turn steps again.
  for (int x : {14000, 20000, 32767}) pad.stick(x, 0, 0, k);
  // The lowest 16-bit value has no positive counterpart in 16 bits, so its size must be taken in a
  // wider type.
  pad.stick(0, -32768, 0.1, k);
  // Back at the centre the direction is let go. Without this the second push up would count as the
  // same one and type nothing.
  pad.stick(0, 0, 0.2, k);
  pad.stick(0, -32768, 0.3, k);
  EXPECT_EQ(k, (Keys{kRight, kUp, kUp}));
  // Half a second after the last push at 0.3 the repeat falls due and adds exactly one key.
  pad.tick(0.8, k);
  EXPECT_EQ(k.size(), 4u) << "held, it repeats";
}

// The README's table and the manual page say what the table does.
TEST(Gamepad, TheReadmeAndTheManualPageShowTheTable) {
  // The paths start at the source directory set by the build, so the test does not depend on where
  // it is run.
  const std::string readme = test::readFile(QOR_SOURCE_DIR "/README.md"),
                    man = test::readFile(QOR_SOURCE_DIR "/data/man/qor.6.in");
  for (const PadMapping& m : kPadMap) {
    // The row must match to the letter, with its spaces and line end. A changed label or text in
    // kPadMap therefore needs the same change in the README and in the manual page.
    EXPECT_NE(readme.find(std::string("| ") + m.label + " | " + m.what + " |\n"), std::string::npos)
        << m.label;
    EXPECT_NE(man.find(std::string(".B ") + m.label + "\n" + m.what + "\n"), std::string::npos)
        << m.label;
  }
}

TEST(KeyBindings, HostKeysByPlaceInTheWindowAndByTextInTheTerminal) {
  const struct {
    const char* text;
    int scancode;
    // A letter is bound in both cases. An empty list means the terminal has no text for that key,
    // as with KP8 and F12, and the binding works by scan code alone.
    Keys terminal;
    // The colon parts host key from PC key, so the semicolon is written as a word, while a colon
    // as PC key is taken as it stands: "Semicolon::" gives ":".
    std::string pc;
  } cases[] = {
      {"W:Up", 26, {"w", "W"}, kUp},
      {"a:Left", 4, {"a", "A"}, kLeft},
      {"KP8:Up", 96, {}, kUp},
      {"KP0:Space", 98, {}, " "},
      {"0:q", 39, {"0"}, "q"},
      {"1:Enter", 30, {"1"}, "\r"},
      {"F12:Esc", 69, {}, "\x1b"},
      {"F1:h", 58, {extendedKey(scan::kF1)}, "h"},
      {"Home:PgDn", 74, {extendedKey(scan::kHome)}, extendedKey(scan::kPgDn)},
      {"Semicolon::", 51, {";"}, ":"},
      {"Space:F7", 44, {" "}, extendedKey(scan::kF1 + 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    KeyBinding b;
    std::string why;
    ASSERT_TRUE(parseKeyBinding(c.text, b, why)) << why;
    EXPECT_EQ(b.scancode, c.scancode);
    EXPECT_EQ(b.terminalKeys, c.terminal);
    EXPECT_EQ(b.pcKey, c.pc);
  }
  // A later binding of the same key wins; the rest keep their own keys.
  const KeyBindings bound({"W:Up", "W:Down", "KP8:Up"});
  // Scan code 26 is W, bound to Up and then to Down, so Down is expected. The lookup is checked
  // first because the next line dereferences it.
  ASSERT_TRUE(bound.forScancode(26));
  EXPECT_EQ(*bound.forScancode(26), kDown);
  EXPECT_EQ(*bound.forTerminalKey("W"), kDown);
  EXPECT_EQ(*bound.forScancode(96), kUp);
  EXPECT_FALSE(bound.forScancode(82)) << "the Up arrow stays Up";
  // KP8 is bound to Up, but that gives the arrow itself no binding: its scan code 82 and its
  // terminal text both find nothing.
  EXPECT_FALSE(bound.forTerminalKey(kUp));
  EXPECT_FALSE(bound.forTerminalKey("q"));
}

TEST(KeyBindings, ABadBindingIsRefusedWithItsFileLineAndReason) {
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"bind = W", "(a binding is HOSTKEY:PCKEY, as W:Up)"},
      {"bind = :Up", "(a binding is HOSTKEY:PCKEY, as W:Up)"},
      {"bind = W:", "(a binding is HOSTKEY:PCKEY, as W:Up)"},
      {"bind = Shift:Up", "(unknown host key 'Shift' (a letter, a digit, F1..F12,"},
      {"bind = F13:Up", "(unknown host key 'F13'"},
      {"bind = KP10:Up", "(unknown host key 'KP10'"},
      {"bind = W:Jump", "(unknown PC key 'Jump' (a printable character, or Up,"},
      {"bind = W:F11", "(unknown PC key 'F11'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Options o;
    std::string error;
    EXPECT_FALSE(
        parseSettings(std::string("bind = Z:Down\n") + c.line + "\n", "/h/qor.conf", o, error));
    // Seven characters are "bind = ", so "bind = W:" leaves "W:", the value as the message quotes
    // it.
    const std::string value = std::string(c.line).substr(7);
    // Finding the text at position 0 means the message starts with it. A row can thus hold the
    // beginning of a reason and leave out the long list of key names.
    EXPECT_EQ(error.rfind("/h/qor.conf:2: bad value for bind: '" + value + "' " + c.reason, 0), 0u)
        << error;
  }
}

// A settings file of many bind lines (80,000 fit in its megabyte) reads
// in one pass: every binding kept, and where they came from said once, not
// line by line (which made the start quadratic).
TEST(KeyBindings, ManyLinesReadWholeAndTheirPlaceIsNamedOnce) {
  std::string text;
  for (int i = 0; i < 80000; ++i) text += i % 2 ? "bind = W:Up\n" : "bind = S:Down\n";
  Options o;
  std::string error;
  ASSERT_TRUE(parseSettings(text, "/h/qor.conf", o, error)) << error;
  EXPECT_EQ(o.bindings.size(), 80000u);
  EXPECT_EQ(o.sources["bind"], "from qor.conf line 1");
  ASSERT_TRUE(parseSettings("bind = A:Left\n", "/h/other.conf", o, error)) << error;
  EXPECT_EQ(o.sources["bind"], "from qor.conf line 1, from other.conf line 1");
  KeyBindings bindings(o.bindings);
  ASSERT_NE(bindings.forTerminalKey("w"), nullptr);
  EXPECT_EQ(*bindings.forTerminalKey("w"), extendedKey(scan::kUp));
}

// A character of code page 437 above 127 is given in UTF-8, as the
// settings file holds text, and types its code.
TEST(KeyBindings, ACharacterAbove127IsGivenInUtf8) {
  Options o;
  std::string error;
  ASSERT_TRUE(parseSettings("bind = E:\xC3\xA9\n", "/h/qor.conf", o, error)) << error;
  KeyBindings bindings(o.bindings);
  ASSERT_NE(bindings.forTerminalKey("e"), nullptr);
  EXPECT_EQ(*bindings.forTerminalKey("e"), "\x82");  // é
  // A lone byte above 127 is no UTF-8; the euro sign is no PC character.
  for (const char* bad : {"bind = W:\xE9\n", "bind = W:\xE2\x82\xAC\n"}) {
    Options p;
    EXPECT_FALSE(parseSettings(bad, "/h/qor.conf", p, error));
    EXPECT_NE(error.find("unknown PC key"), std::string::npos) << error;
  }
}

TEST(VolumeKeys, F7ToF10StepByTenWithinTheRangeAndTakeNothingElse) {
  VolumeKeys v(100, 35);
  const std::string f7 = extendedKey(scan::kF1 + 6), f8 = extendedKey(scan::kF1 + 7),
                    f9 = extendedKey(scan::kF1 + 8), f10 = extendedKey(scan::kF1 + 9);
  EXPECT_FALSE(v.used());
  EXPECT_TRUE(v.take(f10));
  EXPECT_EQ(v.music(), 100);
  EXPECT_EQ(v.notice(), "Music 100%");
  EXPECT_TRUE(v.take(f9));
  EXPECT_EQ(v.notice(), "Music 90%");
  for (int i = 0; i < 5; ++i) v.take(f7);
  EXPECT_EQ(v.effects(), 0);
  EXPECT_EQ(v.notice(), "Effects 0%");
  v.take(f8);
  EXPECT_EQ(v.effects(), 10);
  EXPECT_TRUE(v.used());
  for (const std::string& k : {extendedKey(scan::kF1 + 3), extendedKey(scan::kF10 + 1),
                               std::string("\x41"), std::string(1, char(scan::kF1 + 6))})
    EXPECT_FALSE(v.take(k));
  EXPECT_EQ(v.music(), 90);
  EXPECT_EQ(v.effects(), 10);
}

TEST(Remembered, RoundTripsAndADamagedFileGivesItsLine) {
  TempDir dir;
  // Neither folder exists yet, so writing has to create both.
  const auto path = dir.path() / "deep" / "qor" / "state.conf";
  Remembered r;
  r.width = 1024;
  r.height = 768;
  r.fullscreen = true;
  // Zero is a volume like the others and must come back as zero, not as a value that was missing.
  r.musicVolume = 0;
  r.effectsVolume = 70;
  std::string why;
  ASSERT_TRUE(writeRemembered(path, r, why)) << why;
  Remembered back;
  ASSERT_TRUE(readRemembered(path, back, why)) << why;
  EXPECT_EQ(back, r);
  // A missing file counts as success. `back` still holds the values read before, so the comparison
  // also shows that they are cleared.
  ASSERT_TRUE(readRemembered(dir.path() / "none.conf", back, why));
  EXPECT_EQ(back, Remembered{}) << "no file: nothing remembered";

  const struct {
    const char* text;
    const char* why;
  } damaged[] = {
      {"fullscreen = on\nwindow-size = 800\n", "S:2: bad value for window-size: '800'"},
      {"music-volume = 101\n", "S:1: bad value for music-volume: '101'"},
      {"# ok\n\nfullscreen = maybe\n", "S:3: bad value for fullscreen: 'maybe'"},
      {"colour = blue\n", "S:1: unknown name 'colour'"},
      {"\x01\x02garbage", "S:1: expected \"name = value\""},
  };
  for (const auto& d : damaged) {
    Remembered got;
    // A mark set beforehand, to show that a failed parse leaves the caller's values alone.
    got.width = 5;
    EXPECT_FALSE(parseRemembered(d.text, "S", got, why));
    EXPECT_EQ(why, d.why);
    EXPECT_EQ(got.width, 5) << "nothing taken from a damaged file";
  }
}

// The command line wins over qor.conf, which wins over what was
// remembered; --print-config says where each came from.
TEST(Remembered, ComesLastAfterTheSettingsFileAndTheCommandLine) {
  TempDir dir;
  // Both folders are moved into the temporary one, so the player's own settings are not read here.
  setenv("XDG_CONFIG_HOME", (dir.str() + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir.str() + "/state").c_str(), 1);
  dir.write("config/qor/qor.conf", "# mine\neffects-volume = 40\nbind = W:Up\n");
  dir.write("state/qor/state.conf",
            "window-size = 900x700\nfullscreen = on\nmusic-volume = 20\neffects-volume = 30\n");
  // The pointers are taken after the program's name is inserted, since inserting moves the
  // strings. `words` is a copy that lives until loadOptions returns.
  auto load = [](std::vector<std::string> words, Options& o, std::string& error) {
    words.insert(words.begin(), "qor");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return loadOptions(static_cast<int>(argv.size()), argv.data(), o, error);
  };
  Options o;
  std::string error;
  ASSERT_TRUE(load({"--fullscreen=off", "--bind=KP8:Up"}, o, error)) << error;
  EXPECT_FALSE(o.fullscreen);
  EXPECT_EQ(o.musicVolume, 20);
  EXPECT_EQ(o.effectsVolume, 40);
  EXPECT_EQ(o.windowWidth, 900);
  // Bindings add up instead of replacing one another, the file's first. As a later binding of the
  // same key wins, the command line still has the last word.
  EXPECT_EQ(o.bindings, (std::vector<std::string>{"W:Up", "KP8:Up"}));
  const std::string shown = settingsText(o);
  for (const char* line :
       {"# fullscreen: from the command line\nfullscreen = off\n",
        "# music-volume: remembered from the last run\nmusic-volume = 20\n",
        "# effects-volume: from qor.conf line 2\neffects-volume = 40\n",
        "# bind: from qor.conf line 3, from the command line\nbind = W:Up\nbind = KP8:Up\n",
        "900 x 700"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  EXPECT_NE(shown.find("\nfrontend = auto\n"), std::string::npos) << "a default, without a note";
  // What print-config shows reads back as a settings file.
  Options again;
  // The notes on the sources are lines starting with #, which the parser skips.
  EXPECT_TRUE(parseSettings(shown, "shown", again, error)) << error;
  EXPECT_EQ(again.bindings, o.bindings);

  // A scale asked for wins over the remembered size; a scripted run takes
  // nothing remembered.
  ASSERT_TRUE(load({"--scale=1"}, o, error));
  // The state file still says 900x700; zero shows that its width was not taken.
  EXPECT_EQ(o.windowWidth, 0);
  ASSERT_TRUE(load({"--frontend=headless"}, o, error));
  // `o` held 20 from the loads before, so 100 also shows that a load does not build on old values.
  EXPECT_EQ(o.musicVolume, 100);
  EXPECT_FALSE(o.remembered);

  // A damaged file is no reason not to start: it is left out.
  dir.write("state/qor/state.conf", "music-volume = 20\nfullscreen = sideways\n");
  // Standard error is caught around this one load and compared whole, so a second message would
  // fail the test too.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(load({}, o, error)) << error;
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "qor: " + dir.str() +
                      "/state/qor/state.conf:2: bad value for fullscreen: 'sideways'; what it "
                      "remembers is not used\n");
  // The music line before the damaged one is sound, yet its 20 is dropped as well: the file counts
  // as a whole or not at all.
  EXPECT_EQ(o.musicVolume, 100);
  // The variables belong to the whole process, and later tests must not look in a folder that is
  // gone.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace qor
