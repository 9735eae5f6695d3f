#pragma once
// What the resident MIDI driver and its client agree on: the software
// interrupt it answers at and its functions, in BX.
#include <cstdint>

namespace qor {

inline constexpr int16_t kMidiVector = 0x81;
inline constexpr uint16_t kMidiLoad = 0x0500, kMidiStart = 0x0501, kMidiStop = 0x0502;

}  // namespace qor
