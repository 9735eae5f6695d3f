#pragma once
// The console's number forms and the value rule of a typed input line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// The number form: a blank or "-", the digits, one blank. Whole numbers of up
// to seven digits show no decimal point; other values show seven significant
// digits (".5", "1.234568E+07"), as the console's number conversion does.
std::string numberForm(float value);

// A "####"-style format of `width` places: the value rounded to a whole
// number, right-aligned; "%" and the full number when it does not fit.
std::string formatUsing(size_t width, float value);

// The value of a typed line, or nothing when the line must be typed again
// ("Redo from start").
std::optional<std::string> parseInputValue(std::string_view line);

}  // namespace qor
