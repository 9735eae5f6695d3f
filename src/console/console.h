#pragma once
// The virtual PC the game runs on: text screen, keyboard, clock, command
// line, current directory, one binary file, software interrupts, the speaker
// and the error report. Every routine of the game touches the machine only
// through these operations.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "console/byte_stream.h"
#include "console/cpu8086.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/memory_arena.h"
#include "console/mixer.h"
#include "console/register_block.h"
#include "console/speaker.h"
#include "console/text_screen.h"

namespace qor {

// The PC timer: 1193180 / 65536 ticks a second, 1573040 ticks a day.
inline constexpr double kTimerHz = 1193180.0 / 65536.0;
inline constexpr long kTicksPerDay = 1573040;

// The program's memory on the processor: its data segment (DGROUP), which
// also holds the stack, string space for the bytes handed to machine code,
// and far space for blocks of a segment of their own.
inline constexpr uint16_t kDataSegment = 0x1000;
inline constexpr uint16_t kStackTop = 0xFFFE;
inline constexpr uint32_t kStringSpaceBegin = 0x0100, kStringSpaceEnd = 0xE000;
inline constexpr uint32_t kFarSpaceBegin = 0x2000, kFarSpaceEnd = 0x9FFF;  // segments

class Console {
 public:
  // `args` are the words after the program name's options: the command tail.
  Console(Host& host, std::vector<std::string> args = {});
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // ---- screen ----
  void setTextMode();
  void clearScreen();
  void moveCursor(float row, float col);
  void setColour(float fg);
  void setColour(float fg, float bg);
  void writeText(std::string_view text);
  void writeLine(std::string_view text);
  void writeNumberLine(float value);
  void writeFormatted(std::string_view format, float value);
  int readCell(float row, float col);
  void selectPages(int active, int visible);
  void copyPage(int source, int target);
  void shakeScreen();

  // ---- keyboard ----
  std::string pollKey();
  // Polls until a key comes; the polls rest until one does.
  std::string waitKey();
  // The game's word, before a key poll, on when its next pass can differ
  // from this one without a key; it holds for that one poll. Without a
  // word, a poll that finds nothing waits for the next clock tick. With
  // restUntilKey it waits for a key alone; with restUntilClock, for a key
  // or the first tick whose clock reading `changed` holds for (a reading
  // as readClock gives it).
  void restUntilKey();
  void restUntilClock(std::function<bool(float clock)> changed);

  // ---- clock ----
  float readClock();
  // Lets the host wait until the next clock tick or a key, whichever comes
  // first, after showing any change. Every busy wait of the game calls it.
  void idle();
  // Lets the host wait about `seconds` (a short wait that is not on the clock).
  void idleFor(double seconds);

  // ---- start-up and files ----
  std::string commandTail() const;
  void listFiles(std::string_view pattern);
  std::string readLine(std::string_view prompt);
  // The names of the files (not folders) the last listing matched.
  const std::vector<std::string>& listedFileNames() const { return listedFileNames_; }
  // Tells the host what the question of the moment takes.
  void offerPromptKeys(const PromptKeys& keys) { host_.promptKeys(keys); }
  void openWorldFile(const std::string& name);
  std::string readBytes(float position, float count);
  void closeWorldFile();

  // ---- software interrupts ----
  // `number` is in/out: above 255 it becomes 0xFFFF and nothing happens.
  void blockInterrupt(int& number, const RegisterBlock& in, RegisterBlock& out);
  // A resident handler for vector `number` (an empty one removes it).
  void setInterruptHandler(int number, InterruptHandler handler);
  // The processor the interrupts run on, with the program's registers.
  Cpu8086& cpu() { return cpu_; }
  // String space in the data segment (offsets) and far space (segments):
  // out of room ends the program with error 14 or 7.
  uint16_t allocateString(uint32_t bytes);
  void releaseString(uint16_t offset) { stringSpace_.release(offset); }
  uint16_t allocateFar(uint32_t bytes);
  void releaseFar(uint16_t segment) { farSpace_.release(segment); }

  // ---- speaker ----
  void playMusic(std::string_view music);
  int16_t queuedNotes();
  void playTone(int frequency, float clockTicks);
  Speaker& speaker() { return *speaker_; }
  Mixer& mixer() { return *mixer_; }

  // ---- the end ----
  [[noreturn]] void fatalError(int number,
                               std::source_location where = std::source_location::current());
  // A line for standard error once the host is restored (why the run ended).
  void setExitNote(std::string note) { exitNote_ = std::move(note); }
  const std::string& exitNote() const { return exitNote_; }
  bool inErrorReportWait() const { return inErrorReportWait_; }

  // ---- a saved game ----
  // The machine as the game left it: both pages, the cursor, the colour,
  // what the display shows and the speaker. Restore checks everything
  // before it changes anything; false leaves the console as it was. With
  // `apply` false it only checks.
  void saveMachine(ByteWriter& out) const;
  bool restoreMachine(ByteReader& in, bool apply = true);
  // Where saved games go (null: nowhere; a save then fails).
  void setSaveStore(SaveStore* store) { saveStore_ = store; }
  // Hands a saved game to the store; empty when it was kept, else why not.
  std::string storeSave(const std::string& bytes);
  // The world file's bytes as the game opened it (empty when none is open).
  std::string worldFileBytes();

  // ---- for hosts, dumps and tests ----
  Host& host() { return host_; }
  const TextScreen& screen() const { return screen_; }
  // A change made straight to the screen through this is not counted as
  // activity (the status refresh then trusts the screen to be as it left
  // it): for tests and tools that set a screen up before they draw.
  TextScreen& screen() { return screen_; }
  // Bumps on every change the game makes (a cell, the pages, a key, a
  // sound): equal readings mean the screen has not changed in between.
  uint64_t activity() const { return activity_; }
  const DisplayState& display() const { return display_; }
  KeyBuffer& keys() { return keys_; }
  int scanLines() const { return display_.scanLines; }
  uint16_t dataSegment() const { return kDataSegment; }
  int bells() const { return bells_; }
  void setCursorVisible(bool visible);
  void present();  // show the picture now if it changed

 private:
  void putChar(uint8_t ch);
  // Writes every byte as its glyph, control codes included (a file name in
  // the listing: a form feed in it shows as its glyph, it does not clear).
  void writeGlyphs(std::string_view text);
  void endLine();
  void scrollWindow();
  void clearActiveWindow();
  void bell();
  void markChanged() {
    ++activity_;
    visibleDirty_ = true;
  }
  void setCell(int row, int col, Cell cell);
  void checkRange(double v, double lo, double hi, std::source_location where);
  std::string readEditedLine();

  Host& host_;
  std::vector<std::string> args_;
  std::vector<std::string> listedFileNames_;
  TextScreen screen_;
  DisplayState display_;
  KeyBuffer keys_;
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<Mixer> mixer_;
  Cpu8086 cpu_;
  MemoryArena stringSpace_{kStringSpaceBegin, kStringSpaceEnd};
  MemoryArena farSpace_{kFarSpaceBegin, kFarSpaceEnd};
  DisplayState presented_;
  int pendingScanLines_ = 400;
  int bells_ = 0;
  int worldFd_ = -1;
  std::string worldName_;  // as the game opened it
  std::string exitNote_;
  SaveStore* saveStore_ = nullptr;
  bool inErrorReportWait_ = false;
  bool visibleDirty_ = true;
  uint64_t activity_ = 0;  // bumps on every change the game makes
  uint64_t activityAtPoll_ = ~0ULL;
  // What the next empty poll waits for (the game's word; none: a tick).
  enum class Rest { tick, key, clock } rest_ = Rest::tick;
  std::function<bool(float)> restChanged_;
  // The idle wait: shows any change, waits, takes the keys that came.
  void rest(Rest until);
};

// The clock reading at timer tick `tick` of the day, as readClock gives it.
float clockAtTick(long tick);

// The seconds of the music clock at clock reading `clock` (MIDI play began
// at `midiStartTime`, which is not 0), across midnight.
float musicSeconds(float clock, float midiStartTime);

// Seconds since MIDI play began at `midiStartTime` (a clock reading); leaves
// the target alone while the start time is 0.
void musicClock(Console& console, float midiStartTime, float& target);

}  // namespace qor
