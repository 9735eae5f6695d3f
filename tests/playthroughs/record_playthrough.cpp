// Records one playthrough: plays a key script into the real program in the
// terminal host on a pseudo-terminal, with random gaps between the keys
// (from the seed), while the program records the run.
//
// usage: record_playthrough SEED DIR KEYS-FILE [QOR-ARGS...]
// (run by tools/playthroughs.sh; QOR-ARGS name --record=FILE and the world)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/pty_play.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: record_playthrough SEED DIR KEYS-FILE [QOR-ARGS...]\n", stderr);
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "record_playthrough: cannot read %s\n", argv[3]);
    return 2;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string keys = ss.str();
  // Line breaks in the file only lay the script out.
  std::string script;
  for (char ch : keys)
    if (ch != '\n' && ch != '\r') script += ch;
  const std::vector<std::string> args(argv + 4, argv + argc);
  try {
    const auto play = qor::test::playInTerminal(
        argv[2], args, script, static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)), 120);
    // The end: the exit screen (0), or Ctrl-C typed to keep the last
    // picture of play (130).
    if (play.status != 0 && play.status != 130) {
      std::fprintf(stderr, "record_playthrough: qor ended with %d; the terminal shows:\n%s",
                   play.status, play.screenText.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "record_playthrough: %s\n", e.what());
    return 2;
  }
  return 0;
}
