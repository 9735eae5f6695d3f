#pragma once
// A structural check of a Standard MIDI File before it is handed to the
// player. The player reads its file again at every loop and would try
// forever when the file fails to read or lasts no time at all, so the
// driver accepts only what it can play: a header with 1 or more tracks and
// ticks per beat, every chunk and event inside the file, the meta events
// the player checks of their proper lengths, and a tune longer than 0 ticks.
#include <string>
#include <string_view>

namespace qor {

// Empty when the bytes are a playable Standard MIDI File, else what is wrong.
std::string smfProblem(std::string_view bytes);

}  // namespace qor
