#include "support/pty_play.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "console/keyboard.h"
#include "frontend/host/headless/key_script.h"
#include "support/terminal_pty.h"

namespace qor::test {

namespace {

// Lets `seconds` pass, reading what the program writes meanwhile.
void pause(pty::PtyTerminal& t, double seconds) {
  const double end = pty::monotonicSeconds() + seconds;
  for (double left = seconds; left > 0; left = end - pty::monotonicSeconds()) t.pump(left);
}

}  // namespace

std::string terminalBytes(const std::string& key) {
  if (key.size() == 2 && key[0] == '\0') {
    switch (static_cast<uint8_t>(key[1])) {
      case scan::kUp:
        return "\x1b[A";
      case scan::kDown:
        return "\x1b[B";
      case scan::kRight:
        return "\x1b[C";
      case scan::kLeft:
        return "\x1b[D";
      case scan::kHome:
        return "\x1b[H";
      case scan::kEnd:
        return "\x1b[F";
      case scan::kPgUp:
        return "\x1b[5~";
      case scan::kPgDn:
        return "\x1b[6~";
      case scan::kIns:
        return "\x1b[2~";
      case scan::kDel:
        return "\x1b[3~";
      default:
        throw std::invalid_argument("no terminal bytes for scan code " +
                                    std::to_string(static_cast<uint8_t>(key[1])));
    }
  }
  if (key == "\b") return "\x7f";
  return key;
}

PtyPlay playInTerminal(const std::string& dir, const std::vector<std::string>& args,
                       const std::string& keyScript, unsigned seed, double timeout) {
  std::string error;
  const auto script = parseKeyScript(keyScript, error);
  if (!script) throw std::invalid_argument(error);
  std::mt19937 random(seed);
  std::vector<std::string> argv = {std::string(QOR_BINARY_DIR) + "/qor"};
  argv.insert(argv.end(), args.begin(), args.end());
  pty::PtyTerminal t(25, 80);
  t.spawn(argv, dir);
  pause(t, 0.05);
  int burst = 0;
  for (const ScriptKey& k : script->keys) {
    double gap = 0;
    // Up to four keys in one burst (inside one clock tick of 55 ms), else a
    // gap of a few milliseconds, a tick or two, or several ticks.
    const unsigned pick = random() % 10;
    if (pick < 4 && burst < 3) {
      ++burst;
    } else {
      burst = 0;
      gap = pick < 7   ? 0.002 + (random() % 10) / 1000.0
            : pick < 9 ? 0.03 + (random() % 60) / 1000.0
                       : 0.12 + (random() % 150) / 1000.0;
    }
    gap += k.waitBefore;
    if (gap > 0) pause(t, gap);
    t.send(terminalBytes(k.key));
    // A lone Esc needs a moment before the next byte, or the terminal host
    // reads the two as one escape sequence.
    if (k.key == "\x1b") {
      pause(t, 0.08);
      burst = 0;
    }
  }
  PtyPlay play;
  play.status = t.waitExit(timeout);
  play.screenText = t.screenText();
  return play;
}

}  // namespace qor::test
