/*
 * Compares two dump texts position by position and puts the first mismatch into words. Both
 * comparisons cut their texts into lines and run to the end of the longer one, so a missing tail
 * counts as a difference. The cell comparison goes on to split each line into words, the field
 * comparison into a name and a value. An empty result means no difference was found.
 */
#include "frontend/media/dump_diff.h"

#include <algorithm>

#include <cstdlib>
#include <vector>

namespace qor {

namespace {

// The lines of a text as std::getline gives them (no empty last one after
// a final newline).
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    // Without a final newline find gives npos; the min turns that into the text's end, and the
    // step past it ends the loop.
    const size_t end = std::min(text.find('\n', at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The words of a line, split on white space.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  constexpr const char* kSpace = " \t\n\v\f\r";
  for (size_t at = line.find_first_not_of(kSpace); at != std::string::npos;) {
    const size_t end = std::min(line.find_first_of(kSpace, at), line.size());
    out.push_back(line.substr(at, end - at));
    at = line.find_first_not_of(kSpace, end);
  }
  return out;
}

// "321E" -> "'2' (code 32h, attribute 1Eh)"
std::string described(const std::string& field) {
  // Anything but four characters passes through unchanged, such as the "(none)" of a missing cell.
  if (field.size() != 4) return field;
  const long code = std::strtol(field.substr(0, 2).c_str(), nullptr, 16);
  std::string out;
  // Only printable ASCII is shown as a character; a space (20h) would be hard to see in quotes.
  if (code > 32 && code < 127) out = std::string("'") + static_cast<char>(code) + "' ";
  return out + "(code " + field.substr(0, 2) + "h, attribute " + field.substr(2) + "h)";
}

}  // namespace

std::string firstCellDifference(const std::string& cells, const std::string& expected,
                                const std::string& what) {
  const auto a = lines(cells), b = lines(expected);
  for (size_t r = 0; r < std::max(a.size(), b.size()); ++r) {
    const auto wa = words(r < a.size() ? a[r] : ""), wb = words(r < b.size() ? b[r] : "");
    // Words are compared, not raw text, so a difference in spacing alone is not reported.
    for (size_t c = 0; c < std::max(wa.size(), wb.size()); ++c) {
      const std::string x = c < wa.size() ? wa[c] : "(none)", y = c < wb.size() ? wb[c] : "(none)";
      if (x != y)
        return "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) + ": " +
               described(x) + " here, " + described(y) + " " + what;
    }
  }
  return {};
}

std::string firstFieldDifference(const std::string& json, const std::string& expected,
                                 const std::string& what) {
  const auto a = lines(json), b = lines(expected);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::string x = i < a.size() ? a[i] : "", y = i < b.size() ? b[i] : "";
    if (x == y) continue;
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      if (!s.empty() && s.back() == ',') s.pop_back();
      return s;
    };
    x = trim(x);
    y = trim(y);
    // In "score": 10 the match is at 6: the name is the 5 characters from 1, the value starts at
    // 9. The line must begin with the same name in both dumps, else whole lines are quoted.
    const size_t colon = y.find("\": ");
    if (colon != std::string::npos && x.compare(0, colon + 3, y, 0, colon + 3) == 0)
      return "field " + y.substr(1, colon - 1) + ": " + x.substr(colon + 3) + " here, " +
             y.substr(colon + 3) + " " + what;
    return "line " + std::to_string(i + 1) + ": '" + x + "' here, '" + y + "' " + what;
  }
  return {};
}

}  // namespace qor
