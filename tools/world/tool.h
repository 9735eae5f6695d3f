#pragma once
// The pieces of qor-world that do more than read and write files.
#include <optional>
#include <string>
#include <vector>

#include "rules.h"

#include "world/world_file.h"

namespace qor::tool {

enum class ShowFormat { kText, kAnsi, kHtml };

// The screen as the game shows `board` (1 or 2) of `world` (read from
// `path`) at the start of play there, sidebar included. False with `error`
// set when the game could not draw it.
bool showWorld(const std::string& path, const WorldFile& world, int board, ShowFormat format,
               std::string& out, std::string& error);

// What an author needs to know about a world file of `fileSize` bytes (none:
// a world source): a summary, then the findings of the rules check (rules.h).
std::string checkWorld(const WorldFile& world, std::optional<size_t> fileSize,
                       const std::vector<Finding>& findings);

// qor-world edit: the board editor in the terminal (editor_app.cpp).
int editCommand(const std::vector<std::string>& args);
// Its usage and keys, as `qor-world edit --help` prints them; the keys
// alone, as its h screen shows them.
std::string editorKeysText();
std::string editorKeys();

}  // namespace qor::tool
