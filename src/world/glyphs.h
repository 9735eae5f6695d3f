#pragma once
// The characters the game gives a meaning to (CP437 codes, as the screen
// shows them), and the rule that gives a key or a door its slot.
namespace qor {

inline constexpr int kFaceGlyph = 2;  // the player, where a start cell shows none
inline constexpr int kHeartGlyph = 3;
inline constexpr int kGemGlyph = 4;
inline constexpr int kSpadeWallGlyph = 6;  // a wall (a tree)
inline constexpr int kDoorGlyph = 8;
inline constexpr int kAmmoGlyph = 132;
inline constexpr int kTorchGlyph = 157;
inline constexpr int kKeyGlyph = 159;
inline constexpr int kBreakableGlyph = 177;  // a wall a shot breaks
inline constexpr int kShadeWallGlyph = 178;  // a wall (dark shade)
inline constexpr int kSolidWallGlyph = 219;  // a wall (solid block)

// The characters that refuse every step.
constexpr bool isWallGlyph(int code) {
  return code == kSolidWallGlyph || code == kShadeWallGlyph || code == kSpadeWallGlyph;
}

// The items a step takes: heart, gem, torch, ammunition.
constexpr bool isItemGlyph(int code) {
  return code == kHeartGlyph || code == kGemGlyph || code == kTorchGlyph || code == kAmmoGlyph;
}

// The seven key slots, 1..7.
inline constexpr int kKeySlots = 7;

// The key slot (1..7) of a colour; colours outside 0..15 have none (0).
// Dark and bright partners share a slot; black, grey, dark grey and white
// all belong to slot 1. A key's colour is its foreground, a door's its
// background.
constexpr int keySlot(long colour) {
  if (colour < 0 || colour > 15) return 0;
  const long shade = colour % 8;
  return shade == 0 || shade == 7 ? 1 : static_cast<int>(shade) + 1;
}

}  // namespace qor
