// The real program on a pseudo-terminal, as a player meets it: the prompts,
// the error report, the exit screen, signals and a small terminal, with the
// terminal put back every time. The output is read back through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/terminal_pty.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using pty::PtyTerminal;
using test::TempDir;

const std::string kQor = std::string(QOR_BINARY_DIR) + "/qor";

bool shellModes(const struct termios& t) { return (t.c_lflag & ECHO) && (t.c_lflag & ICANON); }

int fgIndex(const VTermScreenCell& c) {
  return VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
}
int bgIndex(const VTermScreenCell& c) {
  return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
}

class QorOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("A.QOR", std::string(1, '\0'));
    dir.write("\x01\x03\xDB.QOR", std::string(1, '\0'));  // the listing shows these bytes as ☺♥█
    dir.write("TUNE.MID", std::string(1, '\0'));
  }
  // Starts qor on world A and answers the start-up (no MIDI file, no music,
  // no speaker) up to the first board, the sidebar drawn.
  void playToBoard(PtyTerminal& t) {
    t.spawn({kQor, "--audio=none", "A"}, dir.path());
    ASSERT_TRUE(t.waitForText("Enter MIDI File Name")) << t.screenText();
    t.send("x\r");
    ASSERT_TRUE(t.waitForText("Press any key to start QOR"));
    t.send(" ");
    for (const char* answer : {"k", "c", "n", "n"}) {
      t.pump(0.05);
      t.send(answer);
    }
    t.pump(0.05);
    t.send(" ");
    ASSERT_TRUE(t.waitForText("Quit")) << t.screenText();
  }
  TempDir dir;
};

TEST_F(QorOnPty, PromptsTitleAndLineEditingAsAPlayerSeesThem) {
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none"}, dir.path());
  ASSERT_TRUE(t.waitForText("Enter World File Name (No .QOR Extention)")) << t.screenText();
  ASSERT_TRUE(t.waitForText("-->"));
  EXPECT_NE(t.screenText().find("\u263A\u2665\u2588     .QOR"), std::string::npos)
      << t.screenText();
  // Typed text with the arrows and the xterm-style Home/End, Backspace from ^? and ^H.
  t.send("ab\x1b[DX");  // a X b, the cursor before b
  t.send("\x1b[HY");    // Home
  t.send(
      "\x1b[F"
      "Zq\x7f");       // End, then q rubbed out with ^?
  t.send("w\x08");     // and w with ^H
  t.send("\xC3\xA9");  // é typed in UTF-8 is CP437 130
  ASSERT_TRUE(t.waitForText("-->YaXbZ\u00E9")) << t.screenText();
  int row = 0;
  for (; row < 25; ++row)
    if (t.rowText(row).rfind("-->", 0) == 0) break;
  ASSERT_LT(row, 25);
  const VTermScreenCell c = t.cell(row, 3);
  EXPECT_EQ(fgIndex(c), 248);  // light grey
  EXPECT_EQ(bgIndex(c), 16);   // on black
  EXPECT_TRUE(t.cursorVisible());
  EXPECT_EQ(t.cursor().row, row);
  EXPECT_EQ(t.cursor().col, 9);
  const struct termios inGame = t.termiosNow();
  EXPECT_FALSE(inGame.c_lflag & ECHO);
  EXPECT_FALSE(inGame.c_lflag & ICANON);

  t.send("\x1b[H\x1b[3~\x1b[3~\x1b[3~\x1b[3~\x1b[3~\x1b[3~");  // Home, then Del empties the line
  t.send("A\r");
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name (No .MID Extention)"));
  t.send("x\r");
  ASSERT_TRUE(t.waitForText("Press any key to start QOR")) << t.screenText();
  EXPECT_EQ(t.rowText(0), "QOR Beta v 0.4.2");
  EXPECT_EQ(fgIndex(t.cell(0, 0)), 231);  // bright white
  EXPECT_EQ(bgIndex(t.cell(0, 0)), 16);
  EXPECT_FALSE(t.cursorVisible());
}

TEST_F(QorOnPty, APasteIsTypedWholeWhileKeysTypedAtOnceKeepTheBufferRule) {
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none"}, dir.path());
  ASSERT_TRUE(t.waitForText("-->")) << t.screenText();
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";  // 40 characters
  t.paste(text);
  ASSERT_TRUE(t.waitForText("-->" + text)) << t.screenText();
  // The same text not pasted, all in one write: the PC buffer keeps 15.
  t.send("\x1b");  // Esc empties the line
  ASSERT_TRUE(t.waitFor([&] { return t.screenText().find("-->A") == std::string::npos; }));
  t.send(text);
  ASSERT_TRUE(t.waitForText("-->" + text.substr(0, 15))) << t.screenText();
  t.pump(0.3);
  EXPECT_EQ(t.screenText().find("-->" + text.substr(0, 16)), std::string::npos) << t.screenText();
  // A pasted line end is Enter: the world is named and the MIDI question comes.
  t.send("\x1b");
  t.paste("A\r\n");
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name")) << t.screenText();
  EXPECT_EQ(t.screenText().find("Redo"), std::string::npos);
}

// Recording changes nothing the game receives: a paste arrives whole with
// --record too, and its replay types it the same.
TEST_F(QorOnPty, APasteArrivesWholeWhenRecordedAndReplaysWhole) {
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none", "--record=paste.rec"}, dir.path());
  ASSERT_TRUE(t.waitForText("-->")) << t.screenText();
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghij";  // 46 characters
  t.paste(text);
  ASSERT_TRUE(t.waitForText("-->" + text)) << t.screenText();
  t.send("\x03");
  EXPECT_EQ(t.waitExit(), 130);
  const std::string cmd = "cd '" + dir.str() + "' && timeout 20 '" + kQor +
                          "' --frontend=headless --replay=paste.rec --screen-dump=r.txt "
                          "</dev/null >/dev/null 2>err.txt";
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 130) << dir.read("err.txt");
  EXPECT_NE(dir.read("r.txt").find("-->" + text), std::string::npos) << dir.read("r.txt");
}

TEST_F(QorOnPty, FatalErrorRestoresTheTerminalAndLeavesTheReport) {
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none", "NOWHERE/W"}, dir.path());
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name"));
  t.send("x\r");
  ASSERT_TRUE(t.waitForText("Hit any key to return to system")) << t.screenText();
  EXPECT_NE(t.screenText().find("Path not found in module QOR      at address "),
            std::string::npos);
  t.pump(0.7);  // the report's pause swallows keys typed at once
  t.send(" ");
  EXPECT_EQ(t.waitExit(), 1);
  EXPECT_TRUE(shellModes(t.termiosNow()));
  EXPECT_FALSE(t.altScreen());
  EXPECT_TRUE(t.cursorVisible());
  // The report stays on the terminal's own page after the end.
  EXPECT_NE(t.screenText().find("Path not found"), std::string::npos) << t.screenText();
  EXPECT_NE(t.screenText().find("Hit any key to return to system"), std::string::npos);
}

TEST_F(QorOnPty, QuitThroughTheExitScreenLeavesItsText) {
  PtyTerminal t(25, 80);
  ASSERT_NO_FATAL_FAILURE(playToBoard(t));
  t.send("q");
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_TRUE(shellModes(t.termiosNow()));
  EXPECT_FALSE(t.altScreen());
  EXPECT_TRUE(t.cursorVisible());
  EXPECT_EQ(t.rowText(0), "QOR Beta v 0.4.2");
  EXPECT_NE(t.screenText().find("Exiting."), std::string::npos) << t.screenText();
  // In the terminal's own colours: white on black is its foreground on its
  // background; the blue "(Maybe...)" stays blue, on its background.
  const VTermScreenCell title = t.cell(0, 0);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&title.fg));
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&title.bg));
  int maybe = -1;
  for (int r = 0; r < 25 && maybe < 0; ++r)
    if (t.rowText(r).starts_with("(Maybe")) maybe = r;
  ASSERT_GE(maybe, 0) << t.screenText();
  const VTermScreenCell blue = t.cell(maybe, 1);
  EXPECT_EQ(fgIndex(blue), 19);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&blue.bg));
}

// F9 lowers the music: the top line's right end says so for a second and
// is put back; the level is remembered. bind = W:Up goes by the key's text
// here: w and W walk up.
TEST_F(QorOnPty, VolumeNoticeOnTheTopLineAndBindingsByKeyText) {
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none", "--midi=x", "--music=off", "--speaker=off", "--no-title",
           "--bind=W:Up", "--state-dump=F.json", "A"},
          dir.path());
  ASSERT_TRUE(t.waitForText("Quit")) << t.screenText();
  const std::string top = t.rowText(0);
  t.send("\x1b[20~");  // F9
  ASSERT_TRUE(t.waitFor([&] { return t.rowText(0).ends_with(" Music 90%"); })) << t.rowText(0);
  EXPECT_EQ(t.rowText(0).substr(0, 60), top.substr(0, 60)) << "the rest of the line stays";
  EXPECT_EQ(t.cell(0, 70).chars[0], uint32_t('M')) << "at the line's right end";
  EXPECT_EQ(bgIndex(t.cell(0, 75)), 248) << "light grey under the notice";
  ASSERT_TRUE(t.waitFor([&] { return t.rowText(0) == top; }, 5.0)) << t.rowText(0);
  t.send("W");
  t.pump(0.2);
  t.send("q");
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_NE(dir.read("F.json").find("\"moveWord\": \"Up\""), std::string::npos)
      << dir.read("F.json");
  EXPECT_NE(dir.read("state/qor/state.conf").find("\nmusic-volume = 90\n"), std::string::npos)
      << dir.read("state/qor/state.conf");
}

// Alt with a letter comes from the terminal as Esc and the letter: it is
// the PC's Alt key, which the game has no use for. Alt+Y at a question does
// not end the program, Alt+Q in play does not quit, Alt+H opens no help;
// Esc alone is still Esc.
TEST_F(QorOnPty, AltWithALetterIsNeverEscAndTheGameGoesOn) {
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none", "--midi=x", "--no-title", "--state-dump=F.json", "A"}, dir.path());
  ASSERT_TRUE(t.waitForText("Game controller")) << t.screenText();
  t.send("\x1by");
  t.pump(0.3);
  for (const char* answer : {"k", "c", "n", "n"}) {
    t.send(answer);
    t.pump(0.05);
  }
  ASSERT_TRUE(t.waitForText("Quit")) << t.screenText();
  t.pump(0.2);
  const std::string board = t.screenText();
  // Also a key's sequence ncurses does not know: none of it is typed (its
  // P would pause).
  for (const char* alt : {"\x1bq", "\x1bh", "\x1bQ",
                          "\x1b"
                          "1",
                          "\x1b[99P"}) {
    t.send(alt);
    t.pump(0.1);
  }
  t.pump(0.3);
  EXPECT_EQ(t.screenText(), board) << "no exit screen, no help";
  t.send("\x1b[C");  // Right: the game still plays
  ASSERT_TRUE(t.waitFor([&] { return t.screenText() != board; })) << t.screenText();
  t.send("q");
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_NE(dir.read("F.json").find("\"moveWord\": \"Right\""), std::string::npos)
      << dir.read("F.json");
}

// No sound device: said at once on the top line, where the player looks,
// and again when the game has ended.
TEST_F(QorOnPty, NoSoundDeviceIsSaidOnTheTopLineAtTheStart) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  PtyTerminal t(25, 80);
  t.spawn({kQor, "A"}, dir.path());
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name")) << t.screenText();
  EXPECT_TRUE(t.waitFor([&] {
    return t.rowText(0).ends_with(" no sound device: playing silently");
  })) << t.rowText(0);
  EXPECT_EQ(bgIndex(t.cell(0, 60)), 248) << "light grey under the notice";
  t.send("x\r");
  ASSERT_TRUE(t.waitForText("Press any key to start QOR")) << t.screenText();
  t.send("\x03");
  EXPECT_EQ(t.waitExit(), 130);
  EXPECT_NE(t.screenText().find("qor: no sound device: playing silently"), std::string::npos)
      << t.screenText();
}

TEST_F(QorOnPty, SignalsEndTheGameWithTheTerminalRestored) {
  struct Case {
    const char* name;
    int signal;  // sent with kill(), or 0 for Ctrl-C typed
    int status;
  } cases[] = {
      {"Ctrl-C", 0, 130},
      {"SIGTERM", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, 128 + SIGHUP},
      {"SIGSEGV", SIGSEGV, 128 + SIGSEGV},
      {"SIGABRT", SIGABRT, 128 + SIGABRT},
      // Every other signal whose default action ends a program.
      {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
      {"SIGILL", SIGILL, 128 + SIGILL},
      {"SIGTRAP", SIGTRAP, 128 + SIGTRAP},
      {"SIGBUS", SIGBUS, 128 + SIGBUS},
      {"SIGFPE", SIGFPE, 128 + SIGFPE},
      {"SIGUSR1", SIGUSR1, 128 + SIGUSR1},
      {"SIGUSR2", SIGUSR2, 128 + SIGUSR2},
      {"SIGPIPE", SIGPIPE, 128 + SIGPIPE},
      {"SIGALRM", SIGALRM, 128 + SIGALRM},
      {"SIGXCPU", SIGXCPU, 128 + SIGXCPU},
      {"SIGVTALRM", SIGVTALRM, 128 + SIGVTALRM},
      {"SIGPROF", SIGPROF, 128 + SIGPROF},
      {"SIGSYS", SIGSYS, 128 + SIGSYS},
  };
  for (const Case& c : cases) {
    PtyTerminal t(25, 80);
    t.spawn({kQor, "--audio=none"}, dir.path());
    ASSERT_TRUE(t.waitForText("-->")) << c.name;
    ASSERT_FALSE(t.termiosNow().c_lflag & ECHO) << c.name;
    if (c.signal == 0)
      t.send("\x03");
    else
      kill(t.pid(), c.signal);
    EXPECT_EQ(t.waitExit(), c.status) << c.name;
    EXPECT_TRUE(shellModes(t.termiosNow())) << c.name;
    EXPECT_TRUE(t.cursorVisible()) << c.name;
    EXPECT_FALSE(t.altScreen()) << c.name;
  }
}

// Ctrl-S is a key, not the terminal's flow control: the game goes on
// drawing after it, and the shell gets its flow control back at the end.
TEST_F(QorOnPty, CtrlSDoesNotFreezeTheGame) {
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none"}, dir.path());  // a new pty has the flow control on
  ASSERT_TRUE(t.waitForText("-->")) << t.screenText();
  EXPECT_FALSE(t.termiosNow().c_iflag & IXON);
  t.send("\x13");  // Ctrl-S
  t.send("ab");
  EXPECT_TRUE(t.waitForText("-->ab")) << "the output froze after Ctrl-S\n" << t.screenText();
  t.send("\x03");
  EXPECT_EQ(t.waitExit(), 130);
  EXPECT_TRUE(t.termiosNow().c_iflag & IXON);
}

TEST_F(QorOnPty, ASoundFileOnAFullDiskFailsTheRunAfterTheTerminalIsBack) {
  fs::create_symlink("/dev/full", dir.path() / "full.wav");
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=wav:full.wav", "A"}, dir.path());
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name"));
  t.send("x\r");
  ASSERT_TRUE(t.waitForText("Press any key to start QOR"));
  t.send(" ");
  for (const char* answer : {"k", "c", "n", "y", " "}) {
    t.pump(0.05);
    t.send(answer);
  }
  ASSERT_TRUE(t.waitForText("Quit")) << t.screenText();
  t.send("q");
  EXPECT_EQ(t.waitExit(), 2);
  EXPECT_TRUE(shellModes(t.termiosNow()));
  EXPECT_FALSE(t.altScreen());
  // The line comes after the game's last screen, on the terminal's own page.
  const std::string text = t.screenText();
  EXPECT_NE(text.find("qor: cannot write the sound file"), std::string::npos) << text;
  EXPECT_LT(text.find("Exiting."), text.find("qor: cannot write the sound file")) << text;
}

TEST_F(QorOnPty, AFifoAsTheWorldIsAFileErrorAndCtrlCEndsTheReport) {
  // Opening a FIFO without a writer would wait for good, with Ctrl-C
  // swallowed: it is refused at once, and one Ctrl-C ends the report.
  ASSERT_EQ(::mkfifo((dir.path() / "PIPE.QOR").c_str(), 0644), 0);
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none", "PIPE"}, dir.path());
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name"));
  t.send("x\r");
  ASSERT_TRUE(t.waitForText("Path/File access error in module QOR")) << t.screenText();
  t.send("\x03");
  EXPECT_EQ(t.waitExit(), 130);
  EXPECT_TRUE(shellModes(t.termiosNow()));
  EXPECT_FALSE(t.altScreen());
}

TEST_F(QorOnPty, AClosedTerminalEndsTheGameWithoutHanging) {
  // The window closes under the game, at the prompt and in play: writes to
  // the terminal fail from then on, and the game ends as on a hangup.
  for (const bool inPlay : {false, true}) {
    PtyTerminal t(25, 80);
    t.spawn({kQor, "--audio=none", "A"}, dir.path());
    ASSERT_TRUE(t.waitForText("Enter MIDI File Name"));
    if (inPlay) {
      t.send("x\r");
      ASSERT_TRUE(t.waitForText("Press any key to start QOR"));
      t.send(" ");
      for (const char* answer : {"k", "c", "n", "n", " "}) {
        t.pump(0.05);
        t.send(answer);
      }
      ASSERT_TRUE(t.waitForText("Quit")) << t.screenText();
    }
    t.hangUp();
    EXPECT_EQ(t.waitExit(), 128 + SIGHUP) << (inPlay ? "in play" : "at the prompt");
  }
}

TEST_F(QorOnPty, ContinuingAfterAStopFromOutsidePutsTheGameModesBack) {
  PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none"}, dir.path());
  ASSERT_TRUE(t.waitForText("-->")) << t.screenText();
  ASSERT_EQ(kill(t.pid(), SIGSTOP), 0);
  t.pump(0.1);
  // What a shell does while the job is stopped: its own modes, and text of
  // its own over the picture.
  struct termios shell = t.termiosNow();
  shell.c_lflag |= ECHO | ICANON;
  ASSERT_EQ(tcsetattr(t.master(), TCSANOW, &shell), 0);
  ASSERT_TRUE(shellModes(t.termiosNow()));
  ASSERT_EQ(kill(t.pid(), SIGCONT), 0);
  ASSERT_TRUE(t.waitFor([&] { return !shellModes(t.termiosNow()); })) << "modes not put back";
  EXPECT_FALSE(t.termiosNow().c_lflag & ECHO);
  EXPECT_FALSE(t.termiosNow().c_lflag & ICANON);
  // Keys reach the game one by one again, without Enter.
  t.send("ab");
  EXPECT_TRUE(t.waitForText("-->ab")) << t.screenText();
  t.send("\x03");
  EXPECT_EQ(t.waitExit(), 130);
  EXPECT_TRUE(shellModes(t.termiosNow()));
}

TEST_F(QorOnPty, SmallTerminalShowsTheNoticeTakesNoKeysAndAResizeRedraws) {
  PtyTerminal t(23, 79);
  t.spawn({kQor, "--audio=none"}, dir.path());
  const std::string notice = "QOR needs an 80 x 24 terminal (this one is 79 x 23)";
  ASSERT_TRUE(t.waitForText(notice)) << t.screenText();
  EXPECT_EQ(t.rowText(11), std::string((79 - notice.size()) / 2, ' ') + notice);
  t.send("ab\r");  // typed blind: dropped, so no world is named
  t.pump(0.3);
  EXPECT_EQ(t.screenText().find("-->"), std::string::npos);
  t.resize(24, 80);  // 24 lines are enough
  ASSERT_TRUE(t.waitForText("-->")) << t.screenText();
  EXPECT_NE(t.screenText().find("Enter World File Name"), std::string::npos);
  EXPECT_EQ(t.screenText().find("-->ab"), std::string::npos) << t.screenText();
  EXPECT_EQ(t.screenText().find("QOR needs"), std::string::npos);
  t.send("cd");
  EXPECT_TRUE(t.waitForText("-->cd")) << t.screenText();
  t.resize(25, 79);
  EXPECT_TRUE(t.waitForText("(this one is 79 x 25)")) << t.screenText();
}

TEST_F(QorOnPty, AWorldPlaysIn80By24) {
  PtyTerminal t(24, 80);
  ASSERT_NO_FATAL_FAILURE(playToBoard(t));  // the sidebar, rows 1..23
  EXPECT_EQ(t.screenText().find("QOR needs"), std::string::npos);
  t.send("q");
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_NE(t.screenText().find("Exiting."), std::string::npos) << t.screenText();
}

}  // namespace
}  // namespace qor
