#include "music/midi_client.h"

#include "shell/game.h"

namespace qor {

void midiLoad(Game& g, const std::string&) { g.state.midiLoaded = -1; }
int16_t midiPlay(Game&) { return 0; }
void midiStop(Game& g) { g.state.midiStartTime = 0; }
void startMusicChecked(Game&) {}

}  // namespace qor
