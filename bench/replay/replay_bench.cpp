// The replay outputs' bench: qor-replay's gif, video (WebM and MP4), cast
// and verify of the longest stored playthrough (or of the recordings
// given, each replayed in its own folder), each the median of a few runs,
// printed as seconds, times faster than the run took in real time, and the
// output's size; and the demo GIF's size when the build made it. A verify
// of a recording without its end (one made from a key script) says
// "(failed)": its status is 1.
// Usage: bench_replay [--runs=N] [REC...]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/record/recording.h"

namespace fs = std::filesystem;

namespace {

double medianSeconds(const std::string& command, int runs, bool& ok) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ok = ok && WIFEXITED(rc) && (WEXITSTATUS(rc) == 0);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::vector<std::string> recs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0)
      runs = std::max(1, std::atoi(a.c_str() + 7));
    else
      recs.push_back(fs::absolute(a).string());
  }
  // The longest stored playthrough by its last moment.
  if (recs.empty()) {
    double longest = -1;
    for (const auto& e : fs::directory_iterator(QOR_SOURCE_DIR "/tests/playthroughs")) {
      if (e.path().extension() != ".rec") continue;
      std::string error;
      const auto rec = qor::loadRecording(e.path().string(), error);
      if (rec && rec->lastTime() > longest) {
        longest = rec->lastTime();
        if (recs.empty()) recs.push_back("");
        recs[0] = e.path().string();
      }
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("qor-bench-replay-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string tool = QOR_BINARY_DIR "/qor-replay";
  for (const std::string& path : recs) {
    std::string error;
    const auto rec = qor::loadRecording(path, error);
    if (!rec) {
      std::fprintf(stderr, "bench_replay: %s\n", error.c_str());
      return 2;
    }
    // Replayed in its own folder, where its world is; the outputs go to ours.
    const fs::path folder = fs::path(path).parent_path();
    const std::string name = fs::path(path).filename().string();
    const double seconds = rec->lastTime();
    std::printf("%s: %.2f s of run, %zu keys\n", path.c_str(), seconds, rec->keys.size());
    const struct {
      const char* what;
      const char* args;
      const char* out;
    } kOutputs[] = {{"verify", "verify", nullptr},
                    {"gif", "gif", "out.gif"},
                    {"video webm", "video", "out.webm"},
                    {"video mp4", "video", "out.mp4"},
                    {"cast", "cast", "out.cast"}};
    for (const auto& o : kOutputs) {
      bool ok = true;
      const std::string out = o.out ? " '" + (dir / o.out).string() + "'" : " >/dev/null";
      const double t = medianSeconds("cd '" + folder.string() + "' && '" + tool + "' " + o.args +
                                         " '" + name + "'" + out + " 2>/dev/null",
                                     runs, ok);
      std::printf("  %-10s %6.3f s  %6.1fx real time", o.what, t, seconds / t);
      if (o.out) std::printf("  %8ju bytes", static_cast<uintmax_t>(fs::file_size(dir / o.out)));
      std::printf("%s\n", ok ? "" : "  (failed)");
    }
  }
  const fs::path demo = QOR_BINARY_DIR "/docs/demo.gif";
  if (fs::exists(demo))
    std::printf("demo GIF (%s): %ju bytes\n", demo.c_str(),
                static_cast<uintmax_t>(fs::file_size(demo)));
  fs::remove_all(dir);
  return 0;
}
