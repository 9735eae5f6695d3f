#include "frontend/host/key_bindings.h"

#include <cctype>
#include <optional>

#include "console/cp437.h"
#include "console/keyboard.h"
#include "frontend/host/key_names.h"

namespace qor {

namespace {

// A name as a one-line message shows it: control codes as \xNN (the
// media layer has the same for its messages).
std::string printable(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so bytes from 128 up are copied unchanged instead of counting as negative control
  // codes. Code 27 comes out as \x1B.
  for (const unsigned char ch : s)
    if (ch < 32 || ch == 127)
      out += std::string("\\x") + kHex[ch >> 4] + kHex[ch & 15];
    else
      out += static_cast<char>(ch);
  return out;
}

// A row with neither text nor extended scan code, as the keypad's, binds by scan code only.
struct HostKeyName {
  const char* name;
  int scancode;          // USB HID usage
  const char* text;      // what it types in the terminal (each character a key)
  int extendedScan = 0;  // or the extended PC key the terminal reports for it
};

// USB HID usages: letters 4..29, digits 30..39, the rest as named.
constexpr HostKeyName kNamed[] = {
    {"Enter", 40, "\r"},
    {"Esc", 41, "\x1b"},
    {"Bksp", 42, "\b"},
    {"Tab", 43, "\t"},
    {"Space", 44, " "},
    {"Minus", 45, "-"},
    {"Equals", 46, "="},
    {"LeftBracket", 47, "["},
    {"RightBracket", 48, "]"},
    {"Backslash", 49, "\\"},
    {"Semicolon", 51, ";"},
    {"Quote", 52, "'"},
    {"Grave", 53, "`"},
    {"Comma", 54, ","},
    {"Period", 55, "."},
    {"Slash", 56, "/"},
    {"Ins", 73, "", scan::kIns},
    {"Home", 74, "", scan::kHome},
    {"PgUp", 75, "", scan::kPgUp},
    {"Del", 76, "", scan::kDel},
    {"End", 77, "", scan::kEnd},
    {"PgDn", 78, "", scan::kPgDn},
    {"Right", 79, "", scan::kRight},
    {"Left", 80, "", scan::kLeft},
    {"Down", 81, "", scan::kDown},
    {"Up", 82, "", scan::kUp},
    {"KPDivide", 84, ""},
    {"KPMultiply", 85, ""},
    {"KPMinus", 86, ""},
    {"KPPlus", 87, ""},
    {"KPEnter", 88, ""},
    {"KPPeriod", 99, ""},
};

// A PC key given as its character: printable ASCII as it is, any other
// character of code page 437 in UTF-8 (as the settings file and a terminal
// write it) as its code. A lone byte above 127 is no UTF-8: nothing.
std::optional<std::string> pcCharacter(const std::string& text) {
  if (text.size() == 1) {
    const auto c = static_cast<unsigned char>(text[0]);
    if (c > 32 && c < 127) return text;
    return std::nullopt;
  }
  const std::vector<char32_t> points = decodeUtf8(text);
  if (points.size() != 1) return std::nullopt;
  std::string again;
  appendUtf8(again, points[0]);
  const int code = unicodeToCp437(points[0]);
  if (again != text || code < 128) return std::nullopt;
  return std::string(1, static_cast<char>(code));
}

// Sets the scan code only on success, but clears the terminal keys in any case. They may stay
// empty on success, which means the terminal cannot see this key.
bool hostKey(const std::string& name, KeyBinding& out) {
  out.terminalKeys.clear();
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    // W is 22 letters after A, so "W" and "w" both give 26, with the terminal keys "w" and "W".
    out.scancode = 4 + (up - 'A');
    out.terminalKeys = {std::string(1, static_cast<char>(std::tolower(up))), std::string(1, up)};
    return true;
  }
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
    // The usages run 1 to 9 and then 0: "1" is 30, "9" is 38, "0" is 39.
    out.scancode = name[0] == '0' ? 39 : 30 + (name[0] - '1');
    out.terminalKeys = {name};
    return true;
  }
  if (name.size() == 3 && name.rfind("KP", 0) == 0 && name[2] >= '0' && name[2] <= '9') {
    // The keypad has the same order: KP1 is 89, KP8 is 96, KP0 is 98.
    out.scancode = name[2] == '0' ? 98 : 89 + (name[2] - '1');
    return true;  // the terminal cannot tell the keypad's keys apart
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    const int f = std::atoi(name.c_str() + 1);
    // Writing the number back and comparing refuses what atoi lets through, such as "F01" or
    // "F1x".
    if (f >= 1 && f <= 12 && std::to_string(f) == name.substr(1)) {
      out.scancode = 57 + f;
      // F11 and F12 get a scan code but no terminal key, so they bind in the window only.
      if (f <= 10) out.terminalKeys = {extendedKey(scan::kF1 + f - 1)};
      return true;
    }
  }
  for (const HostKeyName& k : kNamed)
    if (name == k.name) {
      out.scancode = k.scancode;
      if (k.extendedScan)
        out.terminalKeys = {extendedKey(k.extendedScan)};
      else if (*k.text)
        out.terminalKeys = {k.text};
      return true;
    }
  return false;
}

}  // namespace

bool parseKeyBinding(const std::string& text, KeyBinding& out, std::string& why) {
  // The host key's name has no colon; the PC key may be ":" itself.
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    why = "a binding is HOSTKEY:PCKEY, as W:Up";
    return false;
  }
  const std::string host = text.substr(0, colon), pc = text.substr(colon + 1);
  KeyBinding b;
  b.text = text;
  if (!hostKey(host, b)) {
    why = "unknown host key '" + printable(host) +
          "' (a letter, a digit, F1..F12, KP0..KP9, Up, Down, Left, Right, Home, End, PgUp, PgDn, "
          "Ins, Del, Enter, Esc, Space, Tab, Bksp, or a punctuation key's name as Comma)";
    return false;
  }
  if (const auto character = pcCharacter(pc)) {
    b.pcKey = *character;
  } else if (const auto key = namedKeyText(pc)) {
    b.pcKey = *key;
  } else {
    why = "unknown PC key '" + printable(pc) +
          "' (a printable character, or Up, Down, Left, Right, Enter, Esc, Space, Tab, Bksp, Home, "
          "End, PgUp, PgDn, Ins, Del, F1..F10)";
    return false;
  }
  out = std::move(b);
  return true;
}

KeyBindings::KeyBindings(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    KeyBinding b;
    std::string why;
    // A text that does not read is skipped and its reason dropped, so callers who want the message
    // must parse it beforehand.
    if (!parseKeyBinding(t, b, why)) continue;
    // Assignment, unlike insert, lets the later binding win: after "W:Up" and "w:Down", scan code
    // 26 and the texts "w" and "W" all give Down.
    byScancode_[b.scancode] = b.pcKey;
    for (const std::string& k : b.terminalKeys) byTerminalKey_[k] = b.pcKey;
  }
}

// The pointer leads into the map, so it must not outlive this object or an assignment to it; the
// same holds for forTerminalKey.
const std::string* KeyBindings::forScancode(int scancode) const {
  const auto it = byScancode_.find(scancode);
  return it == byScancode_.end() ? nullptr : &it->second;
}

// Matches the whole key text, so an extended key is found by both of its bytes.
const std::string* KeyBindings::forTerminalKey(const std::string& key) const {
  const auto it = byTerminalKey_.find(key);
  return it == byTerminalKey_.end() ? nullptr : &it->second;
}

}  // namespace qor
