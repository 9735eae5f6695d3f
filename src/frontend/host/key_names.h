#pragma once
// The PC keys by name, as key scripts and key bindings write them:
// Enter, Esc, Bksp, Tab, Space, Up, Down, Left, Right, Home, End, PgUp,
// PgDn, Ins, Del, F1..F10.
#include <map>
#include <optional>
#include <string>

namespace qor {

// Each name with its key text.
const std::map<std::string, std::string>& namedPcKeys();

// The key text of a name, or none.
std::optional<std::string> namedKeyText(const std::string& name);

}  // namespace qor
