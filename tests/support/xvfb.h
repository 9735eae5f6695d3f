#pragma once
// A display of the test's own: an Xvfb on the first free display of
// :90..:189 (a lock that names our server is ours; many test runs may share
// the machine; one whose process is gone is stale and taken over), a window
// manager on it, and the small helpers the window tests use with it
// (programs started on it, xdotool, xprop and ImageMagick through the
// shell, each with a time limit). Every wait is generous and ends as soon
// as what it waits for is there, so a busy machine costs time, not a
// failure.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qor::test {

// Polls `done` every 20 ms until it holds or `limit` has passed.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
// The standard output of a shell command.
std::string output(const std::string& cmd);
// How long a test waits for a display, a window manager, a window or a
// picture before it gives up: long, since the wait ends when it is there.
inline constexpr std::chrono::milliseconds kDisplayWait{60000};
// What a spawned program gets besides DISPLAY: variables to set (an empty
// value removes one) and, when not -1, the user id it runs as.
struct SpawnEnv {
  SpawnEnv() = default;
  // From "NAME=VALUE" assignments.
  SpawnEnv(std::initializer_list<std::string> assignments) {
    for (const std::string& a : assignments)
      if (const size_t eq = a.find('='); eq != std::string::npos)
        vars.emplace_back(a.substr(0, eq), a.substr(eq + 1));
  }
  std::vector<std::pair<std::string, std::string>> vars;
  int uid = -1;
};
// Starts argv[0] (a path) in `dir` on `display`, its input /dev/null, its
// output and errors in dir's out.txt and err.txt, its settings and what it
// remembers in dir's config/ and state/ (never the user's), with `env`'s
// "NAME=value" entries added.
pid_t spawn(const std::vector<std::string>& argv, const std::string& dir,
            const std::string& display, const SpawnEnv& env = {});
// True when a program of that name is on the PATH.
bool haveProgram(const char* name);
// What a window manager sends when the user closes a window. False when
// the display does not open.
bool closeWindow(const std::string& display, unsigned long window);

class Xvfb {
 public:
  Xvfb(int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // openbox, as on a desktop (full screen is its business); true when it
  // runs and maps windows, else false with `why` saying what it waited for.
  bool startWindowManager(std::string& why);
  const std::string& display() const { return display_; }
  // A tool (xdotool, xprop, import) run on this display through the shell,
  // killed after `seconds`; its standard output.
  std::string run(const std::string& command, int seconds = 30) const;
  // The server killed, as a crash or a closed remote desktop would end it.
  void killServer();
  bool up() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1, wm_ = -1;
  std::string display_;
};

}  // namespace qor::test
