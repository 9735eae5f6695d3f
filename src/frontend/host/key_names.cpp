/*
 * Holds the one table of key names, which namedKeyText searches and other code can walk through
 * directly.
 */
#include "frontend/host/key_names.h"

#include "console/joined.h"
#include "console/keyboard.h"

namespace qor {

const std::map<std::string, std::string>& namedPcKeys() {
  // Built at the first call and kept until the program ends, so the returned reference and
  // iterators into it stay valid.
  static const std::map<std::string, std::string> keys = [] {
    std::map<std::string, std::string> m = {
        {"Enter", "\r"},
        {"Esc", "\x1b"},
        {"Bksp", "\b"},
        {"Tab", "\t"},
        {"Space", " "},
        {"Up", extendedKey(scan::kUp)},
        {"Down", extendedKey(scan::kDown)},
        {"Left", extendedKey(scan::kLeft)},
        {"Right", extendedKey(scan::kRight)},
        {"Home", extendedKey(scan::kHome)},
        {"End", extendedKey(scan::kEnd)},
        {"PgUp", extendedKey(scan::kPgUp)},
        {"PgDn", extendedKey(scan::kPgDn)},
        {"Ins", extendedKey(scan::kIns)},
        {"Del", extendedKey(scan::kDel)},
    };
    // Relies on the scan codes of F1 to F10 being consecutive: F10 is kF1 + 9.
    for (int f = 1; f <= 10; ++f)
      m[joined("F", std::to_string(f))] = extendedKey(scan::kF1 + f - 1);
    return m;
  }();
  return keys;
}

std::optional<std::string> namedKeyText(const std::string& name) {
  const auto it = namedPcKeys().find(name);
  if (it == namedPcKeys().end()) return std::nullopt;
  return it->second;
}

}  // namespace qor
