#include "frontend/app/program_setup.h"

#include <unistd.h>

#include <system_error>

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

AudioConfig audioConfig(const Options& o) {
  AudioConfig c;
  c.mode = o.audio;
  c.wavFile = o.audioFile;
  return c;
}

std::unique_ptr<MidiDriver> installGameSound(Game& game, const Options& o, bool realtime) {
  // It loads nothing until the game calls it.
  auto midi = std::make_unique<MidiDriver>(game.console, o.soundfont);
  midi->setRealtime(realtime);
  midi->install();
  game.console.mixer().setSpeakerFilter(o.speakerFilter);
  game.console.mixer().setVolumes(o.musicVolume / 100.0f, o.effectsVolume / 100.0f);
  return midi;
}

std::filesystem::path demoWorldsFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path here = exe.parent_path();
    for (const auto& dir : {here / "worlds", here / ".." / "share" / "games" / "qor" / "worlds"})
      if (std::filesystem::is_regular_file(dir / "DEMO.QOR", ec))
        return std::filesystem::weakly_canonical(dir, ec);
  }
  return QOR_INSTALLED_WORLDS;
}

bool prepareDemo(Options& o, std::string& error) {
  if (!o.args.empty()) {
    error = "--demo plays the demo world; it takes no world name";
    return false;
  }
  const std::filesystem::path dir = demoWorldsFolder();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / "DEMO.QOR", ec)) {
    error = "no demo world in " + dir.string();
    return false;
  }
  if (::chdir(dir.c_str()) != 0) {
    error = "cannot enter " + dir.string();
    return false;
  }
  o.args = {"DEMO"};
  return true;
}

bool prepareDesktop(Options& o, std::string& error) {
  if (o.args.empty()) {
    o.demo = true;
    return prepareDemo(o, error);
  }
  if (o.args.size() > 1) {
    error = "--desktop plays one world file";
    return false;
  }
  // The options' files were made absolute as they were read.
  const std::filesystem::path world = std::filesystem::absolute(o.args[0]);
  const std::filesystem::path dir = world.parent_path();
  if (::chdir(dir.c_str()) != 0) {
    error = "cannot enter " + dir.string();
    return false;
  }
  o.args = {world.filename().string()};
  return true;
}

}  // namespace qor
