/*
 * Runs game routines on the headless host and turns the exceptions that end them into results a
 * test can check. Sound is measured by counting audible samples as the host delivers them, so a
 * test lets virtual time pass before it reads the tone length. The free functions compare screen
 * cells and look up open files.
 */
#include "support/shell_helpers.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "console/host.h"

namespace qor::test {

ShellRig::ShellRig(const std::string& keys, double clock) : rig_(keys, clock) {
  // The sink keeps `this`, so the rig must stay at the same address while the host can call it.
  rig_.host->setAudioSink([this](const float* samples, int n) {
    for (int i = 0; i < n; ++i)
      if (std::fabs(samples[i]) > 1e-3f) ++loudFrames_;
  });
}

std::optional<int> ShellRig::run(const std::function<void(Game&)>& routine) {
  waiting_ = false;
  try {
    routine(*rig_.game);
  } catch (const ProgramExit& e) {
    return e.status;
  } catch (const ScriptEnded&) {
    waiting_ = true;
  }
  return std::nullopt;
}

void ShellRig::settle(double seconds) {
  try {
    rig_.game->console.idleFor(seconds);
  } catch (const ScriptEnded&) {
  }
}

double ShellRig::toneTicks() const {
  // The PC timer ticks 1193180 / 65536, about 18.2, times a second, so kSampleRate loud samples
  // count as 18.2 ticks.
  return static_cast<double>(loudFrames_) / kSampleRate * 1193180.0 / 65536.0;
}

::testing::AssertionResult textAt(const Page& page, int row, int col, std::string_view text,
                                  int attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    const Cell cell = page[row - 1][c - 1];
    const auto want = static_cast<uint8_t>(text[i]);
    // Codes 0 and 32 match each other in both directions; the attribute must still be equal.
    const bool chOk =
        cell.ch == want || (want == 0 && cell.ch == 32) || (want == 32 && cell.ch == 0);
    if (!chOk || cell.attr != attribute) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "at row %d col %d: cell %02X/%02X, want %02X/%02X", row, c,
                    cell.ch, cell.attr, want, attribute);
      return ::testing::AssertionFailure() << buf;
    }
  }
  return ::testing::AssertionSuccess();
}

std::string repeat(int n, int code) {
  return std::string(static_cast<size_t>(n), static_cast<char>(code));
}

bool fileIsOpen(const std::filesystem::path& file) {
  std::error_code ec;
  const auto want = std::filesystem::canonical(file, ec);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code e2;
    if (std::filesystem::read_symlink(fd.path(), e2) == want) return true;
  }
  return false;
}

}  // namespace qor::test
