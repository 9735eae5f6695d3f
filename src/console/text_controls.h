#pragma once
// The codes that act instead of showing when the PC writes them as text
// (BIOS teletype output): what each does to the screen.
namespace qor {

enum class TextControl {
  none,         // shown as its glyph
  bell,         // 7: rings the bell
  tab,          // 9: blanks up to the next tab stop (every 8 columns)
  lineEnd,      // 10, 13: to the start of the next line, scrolling at the window's foot
  home,         // 11: to row 1, column 1
  clearScreen,  // 12
  cursorRight,  // 28
  cursorLeft,   // 29
  cursorUp,     // 30
  cursorDown,   // 31
};

constexpr TextControl textControl(int code) {
  switch (code) {
    case 7:
      return TextControl::bell;
    case 9:
      return TextControl::tab;
    case 10:
    case 13:
      return TextControl::lineEnd;
    case 11:
      return TextControl::home;
    case 12:
      return TextControl::clearScreen;
    case 28:
      return TextControl::cursorRight;
    case 29:
      return TextControl::cursorLeft;
    case 30:
      return TextControl::cursorUp;
    case 31:
      return TextControl::cursorDown;
    default:
      return TextControl::none;
  }
}

}  // namespace qor
