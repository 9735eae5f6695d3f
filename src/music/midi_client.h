#pragma once
// The client of the resident MIDI driver.
#include <cstdint>
#include <string>

namespace qor {
struct Game;

void midiLoad(Game& g, const std::string& name);
int16_t midiPlay(Game& g);  // -1 started, 0 failed
void midiStop(Game& g);
void startMusicChecked(Game& g);

}  // namespace qor
