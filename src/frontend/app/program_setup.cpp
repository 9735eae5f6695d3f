#include "frontend/app/program_setup.h"

#if QOR_HAVE_WINDOW
#include "frontend/host/window/window_host.h"
#endif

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

Frontend chooseFrontend(const Options& o, std::string& error) {
  error.clear();
  Frontend f = o.frontend;
  if (f == Frontend::Auto) {
    if (o.keys || o.keysFile)
      f = Frontend::Headless;
    else
#if QOR_HAVE_WINDOW
      f = windowDisplayAvailable() ? Frontend::Window : Frontend::Terminal;
#else
      f = Frontend::Terminal;
#endif
  }
  if ((f == Frontend::Terminal && !QOR_HAVE_TERMINAL) ||
      (f == Frontend::Window && !QOR_HAVE_WINDOW))
    error = "this qor is built without the " + frontendName(f) + " front end";
  else if ((f == Frontend::Terminal || f == Frontend::Window) && (o.keys || o.keysFile))
    error = "a key script is for the headless front end (--frontend=headless)";
  else if (f == Frontend::Terminal && !isatty(STDIN_FILENO))
    error = "standard input is not a terminal; use --frontend=headless --keys=... to run a script";
  else if (f == Frontend::Terminal && !isatty(STDOUT_FILENO))
    error = "standard output is not a terminal; the terminal front end needs one";
  return f;
}

AudioConfig audioConfig(const Options& o) {
  AudioConfig c;
  c.mode = o.audio;
  c.wavFile = o.audioFile;
  return c;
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
  // The files the run reads or writes stay where they were named.
  auto absolute = [](std::string& p) {
    if (!p.empty()) p = std::filesystem::absolute(p).string();
  };
  if (o.keysFile) absolute(*o.keysFile);
  for (std::string& p : o.screenDumps) absolute(p);
  absolute(o.stateDump);
  absolute(o.audioFile);
  absolute(o.soundfont);
  if (::chdir(dir.c_str()) != 0) {
    error = "cannot enter " + dir.string();
    return false;
  }
  o.args = {"DEMO"};
  return true;
}

}  // namespace qor
