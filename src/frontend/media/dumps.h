#pragma once
// The end-of-run dumps: the visible page as text or as cells, and the game
// state as JSON.
#include <string>

#include "console/text_screen.h"
#include "world/game_state.h"

namespace qor {

// 25 lines of 80 characters, CP437 shown as Unicode (code 0 as a blank).
std::string screenText(const Page& page);
// 25 lines of 80 blank-separated fields CCAA (code and attribute in hex).
std::string screenCells(const Page& page);
// Every GameState field under its own name, and the cursor.
std::string stateJson(const GameState& state, const TextScreen& screen);

// Writes a screen dump in the form the file's extension names (.txt, .cells,
// or .png: the picture as the window shows it, in the font of `fontPath`,
// the PC's own when empty). False with `error` set when the file cannot be
// created, written or closed; no half-written file is left
// (frontend/output_file.h).
bool writeScreenDump(const std::string& path, const Page& page, std::string& error,
                     const std::string& fontPath = {});
bool writeTextFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace qor
