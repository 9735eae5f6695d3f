#pragma once
// The stored playthroughs of tests/playthroughs: their folder and their
// names (NAME.rec, NAME.cells, ...), sorted.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qor::test {

inline const std::filesystem::path kStored =
    std::filesystem::path(QOR_SOURCE_DIR) / "tests" / "playthroughs";

inline std::vector<std::string> playthroughs() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(kStored))
    if (e.path().extension() == ".rec") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qor::test
