#pragma once
// The console talks to the outside world only through a Host: it shows the
// visible page, delivers keys, tells the time and waits. The game logic never
// sees which host runs it.
#include <string>

#include "console/audio_source.h"
#include "console/text_screen.h"

namespace qor {

class KeyBuffer;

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

  // The program ends: restore whatever the host changed. With keepScreen the
  // last picture stays where the host can leave it (a terminal keeps it).
  virtual void shutdown(bool /*keepScreen*/) {}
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
