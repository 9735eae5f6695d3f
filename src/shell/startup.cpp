// Start-up and the main loop: the program's entry routine, which never
// returns; the run ends through the exit screen or the error report.
#include <cmath>

#include "music/midi_client.h"
#include "play/play.h"
#include "shell/shell.h"
#include "world/game.h"
#include "world/world.h"
#include "world/world_input.h"

namespace qor {

namespace {

bool isKey(const std::string& key, char lower, char upper) {
  return key.size() == 1 && (key[0] == lower || key[0] == upper);
}

void writeTitle(Console& c) {
  c.writeLine("QOR Beta v 0.4.2");
  c.writeLine("");
  c.writeLine("Written by the QOR team");
  c.writeLine("Help file by the QOR team's writer");
  c.writeLine("Heart sound by the QOR team's sound maker");
  c.writeLine("");
  c.writeLine("WeeHee!!! EGAMODE fixed, no more black lines!");
  c.writeLine("");
  c.writeLine("Not exactly a Load/Restore interface, but there is a sound selection in this");
  c.writeLine("version!!!");
  c.writeLine("");
  c.writeLine("Enjoy!");
  c.writeLine("");
  c.writeLine("Press any key to start QOR");
}

}  // namespace

void drawBoardScreen(Game& g) {
  g.console.clearScreen();
  g.console.setColour(15, 0);
  drawSidebar(g);
  refreshStatus(g);
  drawBoard(g);
}

// Outer level of the main loop: draw the board again.
void redrawBoard(Game& g) {
  GameState& s = g.state;
  if (s.boardNumber == 1) s.drawCursor = 1;
  if (s.boardNumber == 2) s.drawCursor = boardBase(s.boardNumber);
  drawBoardScreen(g);
  s.prevRow = s.playerRow;
  s.prevCol = s.playerCol;
  moveTick(g);
  if (s.musicEnabled == 1 && s.exitWord.empty()) startMusicChecked(g);
}

namespace {

// The direction step: the last character of the key text (an extended
// key's scan code) picks a direction.
void directionStep(GameState& s) {
  switch (static_cast<uint8_t>(s.keyInput.back())) {
    case 72:
      s.moveWord = "Up";
      s.playerRow = s.playerRow - 1;
      break;
    case 75:
      s.moveWord = "Left";
      s.playerCol = s.playerCol - 1;
      break;
    case 77:
      s.moveWord = "Right";
      s.playerCol = s.playerCol + 1;
      break;
    case 80:
      s.moveWord = "Down";
      s.playerRow = s.playerRow + 1;
      break;
    default:
      break;
  }
}

}  // namespace

void setInitialState(GameState& s) {
  s.midiLoaded = 0;
  s.midiStartTime = 0;
  s.midiVector = kMidiVector;
  s.health = 100;
  s.boardDrawn = 0;
  s.worldLoadPending = 1;
  s.exitWord.clear();
  s.helpTop = 4;
  s.keyHeld.fill(0);
  s.boardNumber = 1;
}

void setupVideo(Game& g) {
  GameState& s = g.state;
  s.inRegs.ax = 0x1201;
  s.inRegs.bx = 0x0030;
  s.outRegs.ax = 0x1201;
  s.outRegs.bx = 0x0030;
  int number = 0x10;
  g.console.blockInterrupt(number, s.inRegs, s.outRegs);
  s.inRegs.ax = 0x0003;
  s.outRegs.ax = 0x0003;
  number = 0x10;
  g.console.blockInterrupt(number, s.inRegs, s.outRegs);
}

std::vector<std::string> fileNameKeys(const std::vector<std::string>& listed) {
  std::vector<std::string> keys;
  if (listed.size() == 1) {
    const std::string& name = listed.front();
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    // Only a name the prompt takes as it stands: printable, no comma or
    // quote (which make it ask again), short enough for its line.
    bool typable = !base.empty() && base.size() <= 60 && base.front() != ' ' && base.back() != ' ';
    for (const unsigned char ch : base)
      if (ch < 32 || ch >= 127 || ch == ',' || ch == '"') typable = false;
    if (typable)
      for (const char ch : base) keys.emplace_back(1, ch);
  }
  keys.emplace_back("\r");
  return keys;
}

PromptKeys promptKeysFor(StartupMoment moment, const std::vector<std::string>& listed) {
  switch (moment) {
    case StartupMoment::MidiPrompt:
      return {fileNameKeys(listed), {}, listed};
    case StartupMoment::Title:
    case StartupMoment::LastWait:
      return {{"\r"}, {}};
    case StartupMoment::Controller:
      return {{"k"}, {}};
    case StartupMoment::VideoMode:
      return {{"c"}, {}};
    case StartupMoment::Music:
    case StartupMoment::Speaker:
      return {{"y"}, {"n"}};
  }
  return {};
}

void typeAnswerAhead(Game& g, StartupMoment moment) {
  g.console.offerPromptKeys(promptKeysFor(moment, g.console.listedFileNames()));
  std::vector<std::string>& keys = g.answers.at(moment);
  for (std::string& k : keys) g.console.keys().type(std::move(k));
  keys.clear();
}

void startupMain(Game& g) {
  Console& c = g.console;
  GameState& s = g.state;
  setInitialState(s);
  c.clearScreen();

  const std::string tail = c.commandTail();
  if (!tail.empty()) {
    s.worldFileName = worldFileNameFor(tail);
  } else {
    c.listFiles("*.QOR");
    c.writeLine("Enter World File Name (No .QOR Extention)");
    c.offerPromptKeys({fileNameKeys(c.listedFileNames()), {}, c.listedFileNames()});
    s.worldFileName = worldFileNameFor(c.readLine("-->"));
  }

  c.listFiles("*.MID");
  c.writeLine("Enter MIDI File Name (No .MID Extention)");
  typeAnswerAhead(g, StartupMoment::MidiPrompt);
  s.midiFileName = c.readLine("-->") + ".MID";

  c.openWorldFile(s.worldFileName);

  c.clearScreen();
  c.setTextMode();
  c.setColour(15, 0);
  writeTitle(c);
  typeAnswerAhead(g, StartupMoment::Title);
  c.waitKey();

  configScreen(g);
  if (s.musicEnabled == 1) midiLoad(g, s.midiFileName);
  beginPlay(g);
}

void beginPlay(Game& g) {
  setupVideo(g);
  g.console.setTextMode();
  mainLoop(g);
}

namespace {

// Tells the console when the main loop's next pass can differ from this
// one without a key. A shot in flight steps on every tick. While MIDI
// music plays, the status refresh runs on every pass as long as the
// passes come less than a second apart, and it shows the music's seconds
// rounded: the pass matters once those change, or just before the second
// would run out. Otherwise nothing changes until a key: the shot's test
// needs a shot, and a stopped music clock stands still.
void restUntilChange(Game& g) {
  const GameState& s = g.state;
  if (s.shotTime != 0) return;
  if (s.musicEnabled == 1 && s.midiStartTime != 0 && g.loopMusicTime < s.midiTimeShown + 1) {
    const float start = s.midiStartTime, last = s.midiTimeShown;
    g.console.restUntilClock([start, last](float clock) {
      const float t = musicSeconds(clock, start);
      // Readings step by 0.06 s at most: the first at 0.93 s is still
      // inside the second.
      return std::round(t) != std::round(last) || !(t < last + 0.93f);
    });
    return;
  }
  g.console.restUntilKey();
}

}  // namespace

void mainLoop(Game& g, bool resumed) {
  GameState& s = g.state;
  g.console.offerPromptKeys({});  // in play from here on
  for (;;) {
    if (!resumed) redrawBoard(g);
    resumed = false;
    while (true) {
      continueShot(g);
      if (s.boardDrawn == 0) break;
      musicClock(g.console, s.midiStartTime, g.loopMusicTime);
      if (s.musicEnabled == 1 && g.loopMusicTime < s.midiTimeShown + 1) refreshStatus(g);
      restUntilChange(g);
      s.keyInput = g.console.pollKey();
      if (s.keyInput.empty()) continue;
      keyDispatch(g);
    }
  }
}

// One key text from the main loop's poll. Returns without the direction
// step and the tick for S, P and H.
void keyDispatch(Game& g) {
  GameState& s = g.state;
  // S saves the game as it stands, before this key changes anything.
  if (isKey(s.keyInput, 's', 'S')) {
    saveGame(g);
    return;
  }
  s.prevRow = s.playerRow;
  s.prevCol = s.playerCol;
  if (s.keyInput.size() == 1) {
    // The tests run in this order; one that does not match falls through.
    bool toStep = false;
    if (static_cast<uint8_t>(s.keyInput[0]) == 32 && s.shotTime == 0) fireShot(g);
    if (s.keyInput == "?") cheatConsole(g);
    if (isKey(s.keyInput, 'q', 'Q')) exitScreen(g);
    if (s.speakerEnabled == 1 && isKey(s.keyInput, 'b', 'B') && s.quietMode == 1) {
      s.quietMode = 0;
      toStep = true;
    }
    if (!toStep && s.musicEnabled == 1 && isKey(s.keyInput, 'm', 'M') && s.musicStopped == 1) {
      s.musicStopped = 0;
      // On success the driver's answer stands in keyInput, so none of the
      // tests below matches any more.
      if (midiPlay(g) == 0) g.console.fatalError(201);
    }
    if (!toStep && s.musicEnabled == 1 && isKey(s.keyInput, 'm', 'M') && s.musicStopped == 0) {
      s.musicStopped = 1;
      midiStop(g);
      toStep = true;
    }
    if (!toStep && s.speakerEnabled == 1 && isKey(s.keyInput, 'b', 'B') && s.quietMode == 0) {
      s.quietMode = 1;
      toStep = true;
    }
    if (!toStep && isKey(s.keyInput, 'p', 'P')) {
      s.paused = 1;
      refreshStatus(g);
      return;
    }
    if (!toStep && isKey(s.keyInput, 'h', 'H')) {
      helpScreen(g);
      return;
    }
  }
  directionStep(s);
  moveTick(g);
}

}  // namespace qor
