#pragma once
// Answers the player gave ahead of the start-up questions (on the command
// line or in the settings file). Each is typed, at the moment its question
// comes up, as the keys the player would type there: the screens appear as
// always and the run goes on in the same state as if typed by hand.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace qor {

enum class StartupMoment {
  MidiPrompt,  // "Enter MIDI File Name": the name and Enter
  Title,       // the title's key wait
  Controller,  // the configuration screen's four questions
  VideoMode,
  Music,
  Speaker,
  LastWait,  // the configuration screen's last key wait
};
inline constexpr size_t kStartupMoments = 7;

struct StartupAnswers {
  std::array<std::vector<std::string>, kStartupMoments> keys;  // key texts
  std::vector<std::string>& at(StartupMoment m) { return keys[static_cast<size_t>(m)]; }
};

}  // namespace qor
