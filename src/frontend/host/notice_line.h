#pragma once
// A host's short notice (a volume level, a screenshot's name, no sound
// device) drawn over the right end of the picture's top line, black on
// light grey, where the player is looking: the terminal always, the window
// in full screen, where its title is not seen.
#include <string>

#include "console/text_screen.h"

namespace qor {

// The notice written into `page`: " TEXT " ending at column 80, its UTF-8
// as the PC's glyphs (a character it has none for as "?"); a text too long
// for the line keeps its end (a file's name).
void overlayNotice(Page& page, const std::string& text);

}  // namespace qor
