/*
 * Converts a notice to PC glyphs and writes it over the end of the page's top row.
 */
#include "frontend/host/notice_line.h"

#include <algorithm>
#include <vector>

#include "console/cp437.h"

namespace qor {

void overlayNotice(Page& page, const std::string& text) {
  if (text.empty()) return;
  std::vector<uint8_t> glyphs{' '};
  for (const char32_t u : decodeUtf8(text)) {
    // Codes below 32 become "?" too.
    const int code = u >= 32 && u < 127 ? static_cast<int>(u) : unicodeToCp437(u);
    glyphs.push_back(static_cast<uint8_t>(code >= 32 ? code : '?'));
  }
  glyphs.push_back(' ');
  const size_t n = std::min(glyphs.size(), static_cast<size_t>(kCols));
  auto& top = page[0];
  // With 100 glyphs and 80 columns, the first 20 are skipped.
  for (size_t i = 0; i < n; ++i)
    top[static_cast<size_t>(kCols) - n + i] = Cell{glyphs[glyphs.size() - n + i], 0x70};
}

}  // namespace qor
