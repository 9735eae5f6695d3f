#pragma once
// The console talks to the outside world only through a Host: it shows the
// visible page, delivers keys, tells the time and waits. The game logic never
// sees which host runs it.
#include <optional>
#include <string>
#include <vector>

#include "console/audio_source.h"
#include "console/text_screen.h"

namespace qor {

class KeyBuffer;

// What a directory listing shows: the folder, the matching entries (each
// as the listing writes it) and the free space.
struct DirectoryListing {
  std::string folder;
  std::vector<std::string> entries;
  unsigned long long freeBytes = 0;
};

// What the buttons of an input device without letters (a gamepad, a touch
// screen) type at the game's question of the moment: the keys of its "yes"
// and of its "no". Both empty: no question is open, and the device's play
// keys apply. At a file name prompt, `files` are the names its listing
// showed (a touch screen offers each).
struct PromptKeys {
  std::vector<std::string> yes, no;
  std::vector<std::string> files = {};
  bool open() const { return !yes.empty() || !no.empty(); }
  bool operator==(const PromptKeys&) const = default;
};

class Host {
 public:
  virtual ~Host() = default;

  // Monotonic seconds (virtual on the headless host).
  virtual double now() = 0;
  // Seconds since midnight, 0 <= t < 86400, as the system's time of day.
  virtual double timeOfDay() = 0;

  // Move any keys that have arrived into the PC key buffer. Never blocks.
  virtual void pumpInput(KeyBuffer& keys) = 0;

  // The idle wait: return when now() >= deadline or when input may be
  // waiting, whichever comes first. The console calls it only when the game
  // polls and nothing has changed, so a host may sleep here.
  virtual void waitUntil(double deadline) = 0;

  // Show the visible page. Called at most once per key and per clock tick
  // while the game is busy, and before every idle wait when the picture
  // changed.
  virtual void present(const TextScreen& screen, const DisplayState& display) = 0;

  // A write to the CRT controller (index register, value). Only register 8
  // is shown, through DisplayState; a host may pace a burst of writes.
  virtual void crtWrite(int /*reg*/, int /*value*/) {}

  // The console's audio (speaker queue, bell, MIDI synthesizer).
  virtual void setAudioSource(AudioSource* /*source*/) {}

  // The console marks the game's own inputs: each key poll (before the
  // pumpInput it makes) and each clock reading (before the timeOfDay it
  // makes), so a host that records or replays a run can place its keys and
  // clock readings exactly. The idle waits' own calls are not marked.
  virtual void gameKeyPoll() {}
  virtual void gameClockRead() {}

  // The run opened a file to read it (the world file; the MIDI driver's
  // file): `name` as the game gave it, `fd` open for reading, or -1 when
  // there is no such file. A host that records the run notes the file; one
  // that replays a recording carrying the bytes hands back a descriptor to
  // read them from instead. Returns the descriptor to read (the host closes
  // `fd` when it returns another).
  virtual int fileOpened(const std::string& /*name*/, int fd) { return fd; }

  // Before the run opens the world file (which creates a missing one): a
  // host that replays a recording carrying its bytes hands back a
  // descriptor to read them from, and nothing is opened or created in the
  // folder. -1: the console opens the file itself.
  virtual int recordedFile(const std::string& /*name*/) { return -1; }

  // The console is about to show a directory listing for `pattern`. A host
  // that records the run notes it; one that replays a recording puts the
  // recorded listing in its place.
  virtual void listedFiles(const std::string& /*pattern*/, DirectoryListing& /*listing*/) {}

  // The game's question of the moment changed (PromptKeys).
  virtual void promptKeys(const PromptKeys& /*keys*/) {}

  // The game's error report is on the screen, waiting for a key: error
  // `number`, and why where the program knows more (else empty). A host
  // with a place for its state (the page's bar) says so there.
  virtual void errorReport(int /*number*/, const std::string& /*why*/) {}

  // The program ends: restore whatever the host changed. With keepScreen the
  // last picture stays where the host can leave it (a terminal keeps it).
  virtual void shutdown(bool /*keepScreen*/) {}
};

// A host in front of another one (a recording, a replay, a test's watch):
// every call goes on to `inner` unless the layer overrides it.
class HostLayer : public Host {
 public:
  explicit HostLayer(Host& inner) : inner_(inner) {}
  double now() override { return inner_.now(); }
  double timeOfDay() override { return inner_.timeOfDay(); }
  void pumpInput(KeyBuffer& keys) override { inner_.pumpInput(keys); }
  void waitUntil(double deadline) override { inner_.waitUntil(deadline); }
  void present(const TextScreen& screen, const DisplayState& display) override {
    inner_.present(screen, display);
  }
  void crtWrite(int reg, int value) override { inner_.crtWrite(reg, value); }
  void setAudioSource(AudioSource* source) override { inner_.setAudioSource(source); }
  void gameKeyPoll() override { inner_.gameKeyPoll(); }
  void gameClockRead() override { inner_.gameClockRead(); }
  int fileOpened(const std::string& name, int fd) override { return inner_.fileOpened(name, fd); }
  int recordedFile(const std::string& name) override { return inner_.recordedFile(name); }
  void listedFiles(const std::string& pattern, DirectoryListing& listing) override {
    inner_.listedFiles(pattern, listing);
  }
  void promptKeys(const PromptKeys& keys) override { inner_.promptKeys(keys); }
  void errorReport(int number, const std::string& why) override { inner_.errorReport(number, why); }
  void shutdown(bool keepScreen) override { inner_.shutdown(keepScreen); }

 protected:
  Host& inner_;
};

// Keeps saved games for the front end: a file, or a browser's storage. The
// game hands over the bytes and the world file's; the store decides where
// they go and says why when it could not keep them.
class SaveStore {
 public:
  virtual ~SaveStore() = default;
  // Empty when the save was kept whole, else one line saying why not (the
  // previous save is then untouched).
  virtual std::string save(const std::string& worldFileName, const std::string& worldBytes,
                           const std::string& bytes) = 0;
  // The bytes of the world's save, as `save` was given them; nothing, with
  // `why` set (one line), when there is none, the world's bytes are not
  // those it was saved with, or it is damaged or of a later format.
  virtual std::optional<std::string> load(const std::string& worldFileName,
                                          const std::string& worldBytes, std::string& why) = 0;
};

// Thrown through the game to end the program (exit screen, error report,
// the end of a headless script). main() catches it.
struct ProgramExit {
  int status = 0;
};

// Thrown by the headless host when its script is used up and one more
// virtual second has passed.
struct ScriptEnded {};

}  // namespace qor
