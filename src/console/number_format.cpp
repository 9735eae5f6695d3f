/*
 * Writes floats as console text and reads a typed value back. Whole numbers take a short path
 * through an integer conversion, and the rest go through snprintf and are then trimmed. Nothing
 * here keeps state between calls.
 */
#include "console/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qor {

namespace {

std::string significantDigits(double a) {
  // Seven significant digits, without trailing zeros; exponent form below
  // 0.01 and from 1E+07 on, as "1.234568E+07".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6E", a);  // d.ddddddE+xx
  std::string m(buf);
  const size_t e = m.find('E');
  std::string mant = m.substr(0, e);
  // The exponent is read from the rounded text, so a value just under 0.01 that rounds up to
  // 1.000000E-02 gets the fixed form.
  int ex = std::atoi(m.c_str() + e + 1);
  if (ex >= 7 || ex < -2) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
    char eb[16];
    std::snprintf(eb, sizeof eb, "E%c%02d", ex < 0 ? '-' : '+', std::abs(ex));
    return mant + eb;
  }
  // 6 - ex decimals leave seven significant digits: 123.456 has ex 2 and becomes "123.4560", then
  // "123.456".
  std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 6 - ex), a);
  std::string s(buf);
  // Without a point the zeros are part of the number: 1234569.5 gives "1234570", which must keep
  // its last digit.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);  // ".5", not "0.5"
  return s;
}

// The digits of a whole number below 2^53, as "%.0f" writes it (the
// counters and the clock, every status refresh), without the formatter.
void appendWhole(std::string& out, double whole) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(whole));
  out.append(buf, r.ptr);
}

}  // namespace

std::string numberForm(float value) {
  const double v = value;
  std::string out = v < 0 ? "-" : " ";
  const double a = std::fabs(v);
  // Infinity fails the size test and NaN the equality, so both reach the isfinite branch.
  if (a == std::floor(a) && a < 1e7) {
    appendWhole(out, a);
  } else if (!std::isfinite(a)) {
    out += "1.701412E+38";
  } else {
    out += significantDigits(a);
  }
  return out + " ";
}

std::string formatUsing(size_t width, float value) {
  const double r = std::round(static_cast<double>(value));  // halves away from zero
  std::string digits;
  // A value such as -0.4 rounds to minus zero, and the integer conversion makes that "0", not
  // "-0". Infinity and NaN fail this test and are left to snprintf.
  if (std::fabs(r) < 9007199254740992.0) {  // 2^53: exact as a whole number
    appendWhole(digits, r);
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", r);
    digits = buf;
  }
  // A minus sign takes a place too: at width 3, -12 fits and -123 becomes "%-123".
  if (digits.size() > width) return "%" + digits;
  return std::string(width - digits.size(), ' ') + digits;
}

// A quoted value keeps its blanks and commas, and a missing closing quote lets it run to the end
// of the line. An unquoted one stops at the first comma and loses trailing blanks. An empty line
// yields an empty value, not nothing.
std::optional<std::string> parseInputValue(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
  std::string value;
  if (i < line.size() && line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) {
      value = std::string(line.substr(i + 1));
      i = line.size();
    } else {
      value = std::string(line.substr(i + 1, close - i - 1));
      i = close + 1;
    }
  } else {
    size_t end = line.find(',', i);
    if (end == std::string_view::npos) end = line.size();
    value = std::string(line.substr(i, end - i));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    i = end;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  // Anything left over rejects the line: "5,6" stops at the comma, and a closing quote may be
  // followed only by blanks or tabs.
  if (i != line.size()) return std::nullopt;
  return value;
}

}  // namespace qor
