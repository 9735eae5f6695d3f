#pragma once
// The client of the resident MIDI driver at software interrupt 81h: hands
// it the MIDI file's name, starts and stops the playing, and keeps the time
// play began, from which the music clock counts.
#include <cstdint>
#include <string>

#include "console/catches.h"
#include "music/midi_interface.h"

namespace qor {
struct Game;

// The name as the driver gets it: ".MID" when it has no dot, then a zero
// byte unless it already ends with one.
std::string midiDriverName(std::string name);

QOR_CATCHES void midiLoad(Game& g, const std::string& name);
int16_t midiPlay(Game& g);  // -1 started, 0 not
void midiStop(Game& g);
void startMusicChecked(Game& g);

// The tune's place for a saved game: samples played since its start, or -1
// while no tune plays. Both leave keyInput as it was.
int64_t midiPlace(Game& g);
// Starts the loaded tune at that place: -1 started, 0 not.
int16_t midiResume(Game& g, int64_t place);

}  // namespace qor
