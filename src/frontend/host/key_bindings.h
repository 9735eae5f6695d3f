#pragma once
// Key bindings, "HOSTKEY:PCKEY" ("W:Up", "KP8:Up", "J:Space"): the host key
// then types the PC key instead of its own. The window finds the host key by
// its place on the keyboard (its USB scan code, so "W" is the key left of E
// on a French or German layout too); the terminal, which sees no places, by
// the text the key types ("W" is w and W; the keypad's names bind nothing
// there). A binding adds a key: the game's own keys stay unless they are
// themselves bound to something else.
#include <map>
#include <string>
#include <vector>

namespace qor {

struct KeyBinding {
  std::string text;                       // "W:Up", as written
  int scancode = 0;                       // the window's key (USB HID usage, as SDL numbers them)
  std::vector<std::string> terminalKeys;  // the terminal's key texts (none: not there)
  std::string pcKey;                      // the PC key text typed
};

// Reads "HOSTKEY:PCKEY". False with `why` saying what is wrong.
bool parseKeyBinding(const std::string& text, KeyBinding& out, std::string& why);

class KeyBindings {
 public:
  KeyBindings() = default;
  // Every binding must read (the options checked them); a later binding of
  // the same host key replaces an earlier one.
  explicit KeyBindings(const std::vector<std::string>& texts);
  bool empty() const { return byScancode_.empty(); }
  // The PC key the window's key of that scan code types instead, or null.
  const std::string* forScancode(int scancode) const;
  // The PC key the terminal types instead of the key text `key`, or null.
  const std::string* forTerminalKey(const std::string& key) const;

 private:
  std::map<int, std::string> byScancode_;
  std::map<std::string, std::string> byTerminalKey_;
};

}  // namespace qor
