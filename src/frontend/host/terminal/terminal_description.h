#pragma once
// Which terminfo description the terminal host hands ncurses.
#include <string>

namespace qor {

// TERM's own description, or for an 8-colour one (xterm, screen) its
// 16-colour kin where installed (xterm-16color, screen-16color), which
// reaches the bright colours with SGR 90..97 instead of bold: many
// terminals no longer brighten bold text, and dark grey would be black on
// black. `fd` is the terminal's.
std::string termDescription(const std::string& term, int fd);

}  // namespace qor
