#pragma once
// Recordings of runs: everything the game received from outside, one event
// a line (docs/recording-format.md). RecordingHost writes one as the run
// goes, around any host; ReplayHost plays one back through any host, in
// virtual time (as fast as it goes) or at the recorded pace with the player
// free to take over.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/catches.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "frontend/media/output_file.h"

namespace qor {

class HeadlessHost;
class OutputFile;

inline constexpr int kRecordingFormat = 1;

struct RecordedFile {
  std::string name;  // as the game named it
  bool missing = false;
  uint64_t size = 0;
  std::string sha256;                // hex, of the bytes read
  std::optional<std::string> bytes;  // embedded in the recording
};

// A key and where it reached the game: before its key poll number `poll`
// (counted from 1; -1 where unknown, in a recording made from a key
// script), `at` seconds after the start.
struct RecordedKey {
  long poll = -1;
  double at = 0;
  std::string key;  // the key text
};

// From the game's clock reading number `read` on, the time of day is
// `timeOfDay` (a line each time the clock's tick changes).
struct RecordedClock {
  long read = 0;
  double timeOfDay = 0;
  // Seconds after the start, from the readings before it (set when the
  // recording is read; below 0: from the time of day alone). A clock that
  // steps back (daylight saving, NTP) stands still meanwhile instead of
  // counting as most of a day.
  double at = -1;
};

// The host ended the run (a signal, a closed terminal, a used-up key
// script) after that many key polls and clock readings, at the host call
// `call` after the last of them.
struct RecordedStop {
  long poll = 0, read = 0, call = 0;
  double at = 0;
  std::string kind;  // "exit" (with `status`) or "script"
  int status = 0;
};

// A directory listing the run showed (the folder, its entries, the free
// space), the listings in the order they were shown.
struct RecordedListing {
  std::string pattern;
  DirectoryListing listing;
};

struct Recording {
  int format = kRecordingFormat;
  std::string programVersion;
  std::string host;           // "terminal", "headless", "window"
  bool virtualClock = false;  // the headless host's clock: key times are exact
  double start = 12 * 3600.0;
  std::vector<std::string> tail;
  // The options that change the run, as (name, value) in the settings
  // file's form: the start-up answers, the volumes, the speaker filter, the
  // SoundFont.
  std::vector<std::pair<std::string, std::string>> options;
  // A continued game starts from a save: its world file and the game's
  // bytes (docs/save-format.md), embedded so the recording replays alone.
  std::string continuedWorld;
  std::optional<std::string> continued;
  std::vector<RecordedFile> files;
  std::vector<RecordedListing> listings;
  std::vector<RecordedClock> clocks;
  std::vector<RecordedKey> keys;
  // Read from a file (loadRecording), the clock lines and keys are left in
  // it, for RecordedEvents to read as the replay goes: `clocks` and `keys`
  // stay empty. How many the recording holds, and the time of its last.
  std::string eventsPath;
  size_t clockCount = 0, keyCount = 0;
  double lastEventAt = 0;
  std::optional<RecordedStop> stop;
  // The run's end, written as it ended: the last screen (the .cells dump's
  // text) and state (the state dump's JSON), then the exit status. A
  // recording cut short (the machine or the program died) has none.
  std::optional<std::string> lastScreen;
  std::optional<std::string> lastState;
  std::optional<int> endStatus;

  const RecordedFile* file(const std::string& name) const;
  // Seconds after the start of a time of day of the run.
  double elapsed(double timeOfDay) const;
  // Seconds after the start of clock line `i`.
  double clockAt(size_t i) const;
  // A recording cut in the middle of a line (a full disk, a kill): the
  // number of that line, which was left out; 0 when it ends whole.
  int cutAtLine = 0;
  // The last moment the recording speaks of.
  double lastTime() const;
};

// On failure: nothing, and `error` names the line.
std::optional<Recording> parseRecording(const std::string& text, std::string& error);
// The same from a file, read line by line and checked whole. Unless
// `keepEvents`, its clock lines and keys stay in the file
// (Recording::eventsPath) for a replay to read as it goes.
std::optional<Recording> loadRecording(const std::string& path, std::string& error,
                                       bool keepEvents = false);

// A recording's clock lines (their `at` set) and keys, one at a time in
// their order: from its lists, or read from its file as they are wanted,
// so a long recording replays in the memory of a short one. The recording
// must outlive this.
class RecordedEvents {
 public:
  explicit RecordedEvents(const Recording& recording);
  ~RecordedEvents();
  RecordedEvents(const RecordedEvents&) = delete;
  RecordedEvents& operator=(const RecordedEvents&) = delete;
  const RecordedClock* clock();  // the next clock line; null when none is left
  void takeClock();
  const RecordedKey* key();  // the next key; null when none is left
  void takeKey();
  size_t keysLeft() const { return keysLeft_; }

 private:
  struct Cursor;
  const Recording& rec_;
  std::unique_ptr<Cursor> clocks_, keys_;  // reading the file (null: the lists)
  size_t clockAt_ = 0, keyAt_ = 0, keysLeft_ = 0;
  RecordedClock clock_;
  RecordedKey key_;
};
// The whole text of a recording (what RecordingHost writes, at once).
std::string formatRecording(const Recording& recording);

std::string sha256Hex(std::string_view bytes);

// The size and SHA-256 of what can be read from `fd` (from its start, by
// pread: its offset stays), or nothing when it cannot be read (a folder).
// `keep`, when given, gets the bytes too unless there are more than
// `keepLimit` (then it is left empty and `kept` false).
struct FileSum {
  uint64_t size = 0;
  std::string sha256;
  bool kept = false;
};
std::optional<FileSum> sumOfFd(int fd, std::string* keep = nullptr, size_t keepLimit = 0);
// The same for the file at `path` (nothing for a missing or unreadable one).
std::optional<FileSum> sumOfFile(const std::string& path);

// Files larger than this are named in a recording but not embedded.
inline constexpr size_t kLargestEmbeddedFile = 16u << 20;
// The longest recording read: a few embedded files in base64 and the events.
inline constexpr size_t kLargestRecording = 256u << 20;
// The shortest text that reads back as the same double.
std::string exactNumber(double v);

// What a recording's header says besides what the host tells.
struct RecordingSetup {
  std::string programVersion;
  std::string host;
  bool virtualClock = false;
  std::vector<std::string> tail;
  std::vector<std::pair<std::string, std::string>> options;  // as Recording::options
  bool embed = false;  // copy the bytes of the files read into the recording
  std::string continuedWorld;
  std::optional<std::string> continued;  // the save a continued game starts from
};

class RecordingHost : public HostLayer {
 public:
  // Creates FILE and writes the header; throws std::runtime_error when it
  // cannot be created. Every line is written at once, so a run that dies
  // leaves the recording complete up to its last event.
  RecordingHost(Host& inner, const std::string& path, const RecordingSetup& setup);
  ~RecordingHost() override;
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // The run is over with this exit status, this last screen (the .cells
  // dump's text) and state (the state dump's JSON): the last lines.
  // A file it would replace stays as it was when it is one of `named` (the
  // world and tune the game named, read or not).
  void finish(int status, const std::string& lastScreen, const std::string& lastState,
              const std::vector<NamedFile>& named = {});
  // Why the recording could not be written whole (empty when it was).
  const std::string& failure() const { return failure_; }

  QOR_CATCHES double now() override;
  QOR_CATCHES double timeOfDay() override;
  QOR_CATCHES void pumpInput(KeyBuffer& keys) override;
  QOR_CATCHES void waitUntil(double deadline) override;
  void gameKeyPoll() override;
  void gameClockRead() override;
  int fileOpened(const std::string& name, int fd) override;
  int recordedFile(const std::string& name) override;
  void listedFiles(const std::string& pattern, DirectoryListing& listing) override;

 private:
  int noteFile(const std::string& name, int fd);
  void line(const std::string& text);
  void abandon();  // no more lines; the file it would replace stays
  void stopLine(const char* kind, int status);
  void keyEntered(const std::string& key);
  QOR_CATCHES double elapsedNow();
  // Calls f, and writes the stop line when the run ends in it; always
  // inlined, so that its catch is in the function that calls it.
  template <class F>
  [[gnu::always_inline]] auto guard(F&& f) -> decltype(f());

  int fd_ = -1;  // where the lines go
  // An existing file is replaced only at the end (its lines meanwhile go to
  // a temporary file), so a run killed on the way leaves it as it was.
  std::unique_ptr<OutputFile> replacing_;
  std::pair<dev_t, ino_t> replaced_{}, written_{};  // that file's and ours
  std::string path_;
  std::string failure_;
  bool embed_ = false;
  double now0_ = 0;
  double lastAt_ = 0;
  long polls_ = 0, reads_ = 0, calls_ = 0;  // calls_: since the last poll or reading
  bool pollPending_ = false, readPending_ = false;
  long lastTick_ = -1;
  bool finished_ = false;
  KeyBuffer* watched_ = nullptr;  // the game's key buffer, once seen
  bool inPump_ = false;
  long pumpPoll_ = 0;
};

// What a player watching a replay wants of it as it goes (the page's
// replay bar): paused or not, the speed, a moment ahead to go on from.
struct ReplayWish {
  bool paused = false;
  double speed = 1;     // times the recorded pace
  double hurryTo = -1;  // seconds into the recorded run (below 0: none)
};
// Asked at every wait of a replay watched, with where it stands and how
// long the recorded run is (seconds of it).
using ReplayWatch = std::function<ReplayWish(double at, double length)>;

class ReplayHost : public HostLayer {
 public:
  enum class Pace {
    virtualTime,  // no waiting: the recorded clock, as fast as the game runs
    recorded,     // the recorded pace (times `speed`); a key typed takes over
    keyTimes,     // the inner host (a headless one with the recorded key times)
                  // keeps the time and gives the keys; only files and
                  // listings come from the recording
  };
  // `clock`: a headless host whose virtual time (and sound) follows the
  // replay's, or null.
  ReplayHost(Host& inner, Recording recording, Pace pace, double speed = 1.0,
             HeadlessHost* clock = nullptr);

  double now() override;
  double timeOfDay() override;
  void pumpInput(KeyBuffer& keys) override;
  void waitUntil(double deadline) override;
  void gameKeyPoll() override;
  void gameClockRead() override;
  int fileOpened(const std::string& name, int fd) override;
  int recordedFile(const std::string& name) override;
  void listedFiles(const std::string& pattern, DirectoryListing& listing) override;

  // The player took over (or the recording was used up while watching).
  bool live() const { return live_; }
  // The player took over: the run is theirs from then on.
  bool tookOver() const { return tookOver_; }
  // A line for standard error about how the replay went (empty: as recorded).
  std::string note() const;

  // Watching (the recorded pace): where the replay stands, in seconds of
  // the recorded run; a moment ahead to hurry on to (the events before it
  // given as soon as the game asks, its waits not waited), from where it
  // goes on at its pace; and the player's controls, asked at every wait.
  double position();
  void hurryTo(double at);
  void setWatch(ReplayWatch watch) { watch_ = std::move(watch); }

 private:
  void checkStop();
  bool waitFor(double at);  // recorded pace; false when the player took over
  void goLive(KeyBuffer& typed);
  bool usedUp();
  double nextEventAt();
  int embeddedFile(const std::string& name);

  Recording rec_;
  Pace pace_;
  double speed_;
  HeadlessHost* clock_;
  RecordedEvents events_;  // of rec_
  size_t nextListing_ = 0;
  double tod_;
  double v_ = 0;  // virtual seconds since the start
  // The recorded pace: the position `base_` at the real time `realBase_`,
  // going on at `speed_` unless paused.
  double base_ = 0, realBase_ = 0;
  bool paused_ = false;
  ReplayWatch watch_;
  void askWatch();
  long polls_ = 0, reads_ = 0, calls_ = 0;  // calls_: since the last poll or reading
  bool pollPending_ = false, readPending_ = false;
  bool resting_ = false;  // the game waits for a key alone
  bool live_ = false;
  bool tookOver_ = false;
  double todOffset_ = 0;
  KeyBuffer typed_;
};

}  // namespace qor
