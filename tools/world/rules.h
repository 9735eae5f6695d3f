#pragma once
// What the game's rules will do to the cells of a world, told to its author:
// each finding names its board, row and column and says in one line what
// happens there in play.
#include <string>
#include <vector>

#include "world/world_file.h"

namespace qor::tool {

enum class Severity {
  kError,    // the world cannot be finished
  kWarning,  // a rule that surprises
  kNote,
};
const char* severityName(Severity s);  // "error", "warning", "note"

struct Finding {
  Severity severity = Severity::kNote;
  int board = 0;  // 1 north, 2 south; 0 for the whole world
  int row = 0;    // 1..23; 0 for a whole board
  int col = 0;
  std::string message;  // "code 13 scrolls the screen when the player leaves it"
  // "north board, row 23, column 12: code 13 scrolls ..."
  std::string text() const;
};

// Every finding, errors first, then by board, row and column.
std::vector<Finding> findRules(const WorldFile& world);

// A JSON string of UTF-8 text, quoted.
std::string jsonText(const std::string& text);

// The findings as a JSON array (one object per line).
std::string findingsJson(const std::vector<Finding>& findings);

}  // namespace qor::tool
