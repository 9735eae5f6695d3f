// Any bytes as a world file: the rules check finishes, and every finding
// names a board and a cell that exist.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rules.h"
#include "world/world_file.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const WorldFile world = decodeWorldFile(std::string(reinterpret_cast<const char*>(data), size));
  for (const tool::Finding& f : tool::findRules(world)) {
    const bool cell = f.row >= 1 && f.row <= 23 && f.col >= 1 && f.col <= 59;
    if (f.board < 0 || f.board > 2 || !((f.row == 0 && f.col == 0) || cell) || f.message.empty()) {
      std::fprintf(stderr, "fuzz check failed: a finding off the board: %s\n", f.text().c_str());
      std::abort();
    }
  }
  return 0;
}
