#pragma once
// The one record of shared values. Reals are single precision, as the game
// keeps them; a flag holds 0 or 1 and is compared with exactly 0 or 1.
#include <array>
#include <cstdint>
#include <string>

#include "console/register_block.h"

namespace qor {

struct GameState {
  float musicEnabled = 0;
  float speakerEnabled = 0;
  float boardNumber = 0;
  std::string keyInput;
  float drawCursor = 0;
  float playerRow = 0;
  float playerCol = 0;
  float prevRow = 0;
  float prevCol = 0;
  float playerGlyph = 0;
  float playerFg = 0;
  float playerBg = 0;
  float gems = 0;
  float health = 0;
  float ammo = 0;
  float torches = 0;
  float score = 0;
  std::array<float, 7> keyHeld{};  // keys 1..7 live at [0]..[6]
  float boardDrawn = 0;
  float quietMode = 0;
  float paused = 0;
  float worldLoadPending = 0;
  float musicStopped = 0;
  float helpTop = 0;
  float helpTopPrev = 0;
  std::string moveWord;
  std::string shotWord;
  float shotStep = 0;
  float shotRow = 0;
  float shotCol = 0;
  float exitNorth = 0;
  float exitSouth = 0;
  float exitEast = 0;
  float exitWest = 0;
  std::string exitWord;
  float shotTime = 0;
  float midiTimeShown = 0;
  float shotHit = 0;
  float restoreLeftCell = 0;
  float shotBreaks = 0;
  std::string midiFileName;
  RegisterBlock inRegs;
  RegisterBlock outRegs;
  int16_t midiLoaded = 0;
  float midiStartTime = 0;
  int16_t midiVector = 0;
  std::string worldFileName;

  // keyHeld[k] for k = 1..7
  float& key(int k) { return keyHeld[static_cast<size_t>(k - 1)]; }
  float key(int k) const { return keyHeld[static_cast<size_t>(k - 1)]; }
};

}  // namespace qor
