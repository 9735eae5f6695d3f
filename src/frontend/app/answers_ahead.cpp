// The answers given ahead, apart from the rest of the set-up: the web page
// builds them too, with no window or terminal beside it.
#include "frontend/app/program_setup.h"

namespace qor {

StartupAnswers startupAnswers(const Options& o) {
  StartupAnswers a;
  if (o.midi) {
    auto& keys = a.at(StartupMoment::MidiPrompt);
    for (const char ch : *o.midi) keys.emplace_back(1, ch);
    keys.emplace_back("\r");
  }
  if (o.music || o.speaker) {
    a.at(StartupMoment::Controller) = {"k"};
    a.at(StartupMoment::VideoMode) = {"c"};
  }
  if (o.music) a.at(StartupMoment::Music) = {*o.music ? "y" : "n"};
  if (o.speaker) a.at(StartupMoment::Speaker) = {*o.speaker ? "y" : "n"};
  if (o.noTitle) {
    a.at(StartupMoment::Title) = {"\r"};
    a.at(StartupMoment::LastWait) = {"\r"};
  }
  return a;
}

}  // namespace qor
