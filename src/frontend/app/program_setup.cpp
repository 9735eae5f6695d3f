/*
 * Turns parsed options into what a run needs before it starts: scripted answers, sound, a current
 * folder and a check of its files. The demo, desktop and continue paths each change the process's
 * current folder, and runInputs looks up world and MIDI names from there, so the folder has to be
 * settled before outputsOverInputs is asked. A refusal comes back as one line of text, with false
 * where the function returns a bool.
 */
#include "frontend/app/program_setup.h"

#include <unistd.h>

#include <system_error>

#include "console/paths.h"
#include "world/world_input.h"

namespace qor {

StartupAnswers startupAnswers(const Options& o) {
  StartupAnswers a;
  if (o.midi) {
    auto& keys = a.at(StartupMoment::MidiPrompt);
    // Each character is a key text of its own: "TUNE" gives T, U, N, E and then Enter, and an
    // empty name gives Enter alone.
    for (const char ch : *o.midi) keys.emplace_back(1, ch);
    keys.emplace_back("\r");
  }
  // One of the two answers is enough to bring both keys; the other question then gets no entry
  // here.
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
  // The options hold 0..100 and the mixer gets a factor, so 70 becomes 0.7. The float divisor
  // matters: an integer division would turn everything below 100 into 0.
  game.console.mixer().setVolumes(o.musicVolume / 100.0f, o.effectsVolume / 100.0f);
  return midi;
}

std::filesystem::path demoWorldsFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path here = exe.parent_path();
    // The first folder holding a regular DEMO.QOR wins. With the program in /usr/games, the second
    // candidate resolves to /usr/share/games/qor/worlds.
    for (const auto& dir : {here / "worlds", here / ".." / "share" / "games" / "qor" / "worlds"})
      if (std::filesystem::is_regular_file(dir / "DEMO.QOR", ec))
        return std::filesystem::weakly_canonical(dir, ec);
  }
  // Also reached when the link cannot be read. This folder is returned unchecked, which is why
  // prepareDemo looks for DEMO.QOR again.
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

bool enterContinuedFolder(const Continued& continued, std::string& error) {
  const std::filesystem::path dir = std::filesystem::path(continued.worldPath).parent_path();
  if (::chdir(dir.c_str()) != 0) {
    error = "cannot enter " + dir.string() + ", the folder of the saved game's world";
    return false;
  }
  // The tune is looked up from the current folder, so this has to follow the chdir; when it fails,
  // the folder has already changed.
  if (!continued.tune.empty() && !resolveCaseInsensitive(continued.tune).exists) {
    error = "the saved game's MIDI file " + continued.tune + " is not in " + dir.string() +
            " (--music=off goes on without music)";
    return false;
  }
  return true;
}

std::vector<NamedFile> runInputs(const Options& o) {
  std::vector<NamedFile> in;
  std::string tail;
  for (const std::string& a : o.args) tail += (tail.empty() ? "" : " ") + a;
  // Words are joined by one blank, so "my" and "world" become "MY WORLD"; a tail of blanks alone
  // names no world and adds no entry.
  if (const size_t start = tail.find_first_not_of(' '); start != std::string::npos) {
    tail = tail.substr(start);
    for (char& ch : tail)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    tail = worldFileNameFor(tail);
    in.push_back({"the world file", resolveCaseInsensitive(tail).path});
  }
  if (o.midi) in.push_back({"the MIDI file", resolveCaseInsensitive(*o.midi + ".MID").path});
  if (o.keysFile) in.push_back({"the key-script file", *o.keysFile});
  if (!o.font.empty()) in.push_back({"the font", o.font});
  if (!o.soundfont.empty()) in.push_back({"the SoundFont", o.soundfont});
  if (o.replay) in.push_back({"the recording replayed", *o.replay});
  if (const std::filesystem::path settings = settingsPath(); !settings.empty())
    in.push_back({"the settings file", settings.string()});
  return in;
}

std::string outputsOverInputs(const Options& o, const std::vector<NamedFile>& more) {
  std::vector<NamedFile> inputs = runInputs(o);
  inputs.insert(inputs.end(), more.begin(), more.end());
  std::vector<NamedFile> outputs;
  for (const std::string& p : o.screenDumps) outputs.push_back({"--screen-dump=", p});
  outputs.push_back({"--state-dump=", o.stateDump});
  if (o.audio == AudioMode::Wav) outputs.push_back({"--audio=wav:", o.audioFile});
  outputs.push_back({"--bench-log=", o.benchLog});
  if (o.record) outputs.push_back({"--record=", *o.record});
  return outputOverInput(outputs, inputs);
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
  // Taken from the absolute path, so that even a bare file name has a parent folder to enter. The
  // tail then keeps the file name alone, to be found in the new folder.
  const std::filesystem::path dir = world.parent_path();
  if (::chdir(dir.c_str()) != 0) {
    error = "cannot enter " + dir.string();
    return false;
  }
  o.args = {world.filename().string()};
  return true;
}

}  // namespace qor
