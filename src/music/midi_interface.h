#pragma once
// What the resident MIDI driver and its client agree on: the software
// interrupt it answers at and its functions, in BX.
#include <cstdint>

namespace qor {

inline constexpr int16_t kMidiVector = 0x81;
inline constexpr uint16_t kMidiLoad = 0x0500, kMidiStart = 0x0501, kMidiStop = 0x0502;
// For a saved game: 0503h answers the tune's place, in samples of 48 kHz
// played since the start, in DX:AX (CX = FFFFh while a tune plays, else 0);
// 0504h starts the loaded tune at the place in DX:AX (AX = 0, or FFFFh when
// nothing playable is loaded).
inline constexpr uint16_t kMidiPlace = 0x0503, kMidiStartAt = 0x0504;

}  // namespace qor
