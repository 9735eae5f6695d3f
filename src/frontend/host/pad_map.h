#pragma once
// The gamepad as the PC's keys: the one table every host that reads a pad
// goes by (the window through SDL's game controller API, the browser
// through the page's Gamepad API in its standard layout). A button types
// its play key in play; while the game asks a question (PromptKeys), A
// types the question's "yes" and B its "no", the d-pad still types the
// arrows, and the other buttons type nothing. The left stick walks as the
// d-pad does. The README and the manual page show this table.
#include <string_view>

namespace qor {

enum class PadButton { A, B, X, Y, Back, Start, Up, Down, Left, Right };

// What a button does while a question is open.
enum class PadAtPrompt { Nothing, Yes, No, Walk };

struct PadMapping {
  PadButton button;
  const char* label;         // as the README names it
  const char* sdlName;       // SDL_GameControllerGetButtonFromString's name
  int webIndex;              // the Gamepad API's button in the standard layout
  std::string_view playKey;  // the PC key text typed in play (empty: none)
  bool repeats;              // types its key again while held, as a key does
  PadAtPrompt atPrompt;
  const char* what;  // what it does in play, for the README
};

inline constexpr PadMapping kPadMap[] = {
    {PadButton::A, "A", "a", 0, " ", false, PadAtPrompt::Yes, "shoots (Space)"},
    {PadButton::B, "B", "b", 1, "", false, PadAtPrompt::No, "nothing"},
    {PadButton::X, "X", "x", 2, "m", false, PadAtPrompt::Nothing, "toggles the music (M)"},
    {PadButton::Y, "Y", "y", 3, "b", false, PadAtPrompt::Nothing, "toggles quiet mode (B)"},
    {PadButton::Back, "Back", "back", 8, "h", false, PadAtPrompt::Nothing, "shows the help (H)"},
    {PadButton::Start, "Start", "start", 9, "p", false, PadAtPrompt::Nothing, "pauses (P)"},
    {PadButton::Up, "D-pad up", "dpup", 12, std::string_view("\0H", 2), true, PadAtPrompt::Walk,
     "walks up"},
    {PadButton::Down, "D-pad down", "dpdown", 13, std::string_view("\0P", 2), true,
     PadAtPrompt::Walk, "walks down"},
    {PadButton::Left, "D-pad left", "dpleft", 14, std::string_view("\0K", 2), true,
     PadAtPrompt::Walk, "walks left"},
    {PadButton::Right, "D-pad right", "dpright", 15, std::string_view("\0M", 2), true,
     PadAtPrompt::Walk, "walks right"},
};

inline constexpr const PadMapping& padMapping(PadButton b) {
  for (const PadMapping& m : kPadMap)
    if (m.button == b) return m;
  return kPadMap[0];
}

// The button of the Gamepad API's standard layout index, if the table has
// one (the browser host reads its pads by these).
inline constexpr const PadMapping* padMappingOfWebIndex(int index) {
  for (const PadMapping& m : kPadMap)
    if (m.webIndex == index) return &m;
  return nullptr;
}

// The left stick: past the dead zone (of 32767 either way) it holds the
// d-pad's direction of its axis that is further out.
inline constexpr int kPadStickDeadZone = 12000;
// Held directions repeat as the PC keyboard's keys do by default: after
// half a second, then 10.9 times a second.
inline constexpr double kPadRepeatDelay = 0.5;
inline constexpr double kPadRepeatRate = 10.9;

}  // namespace qor
