#pragma once
// The PC speaker: music strings, the background note queue and tones.
// (Placeholder until the speaker lands: it parses nothing and keeps no queue.)
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

class Speaker {
 public:
  struct Hooks {
    std::function<void()> waitForRoom;  // let a little time pass (queue full, foreground mode)
    std::function<void()> illegalCall;  // ends the game with error 5; does not return
  };

  explicit Speaker(Hooks hooks) : hooks_(std::move(hooks)) {}

  void playMusic(std::string_view music) { played_.emplace_back(music); }
  int16_t queuedNotes() { return 0; }
  void playTone(int frequency, float clockTicks) {
    played_.push_back("tone " + std::to_string(frequency) + " " + std::to_string(clockTicks));
  }

  void bell() {}

  const std::vector<std::string>& played() const { return played_; }

 private:
  Hooks hooks_;
  std::vector<std::string> played_;
};

}  // namespace qor
