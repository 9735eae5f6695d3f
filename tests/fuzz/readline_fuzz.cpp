// Any bytes as the keys typed at the console's line prompt, and as a typed
// line and a number for the console's conversions: readLine returns a value
// that the value rule accepts or asks again, and the number forms keep
// their shapes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/number_format.h"
#include "frontend/host/headless/headless_host.h"
#include "fuzz_check.h"

using namespace qor;
using qor::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The value rule on the bytes as one line.
  if (const auto value = parseInputValue(bytes)) {
    require(value->size() <= bytes.size(), "a value is part of its line");
    require(bytes.find(*value) != std::string::npos, "a value is taken from its line");
  }

  // The number forms of the first four bytes as a float.
  if (size >= 4) {
    float v;
    std::memcpy(&v, data, 4);
    if (std::isfinite(v)) {
      const std::string form = numberForm(v);
      require(form.size() >= 3, "a number form has a sign place, a digit and a blank");
      require(form.front() == (v < 0 ? '-' : ' '), "a number form starts with its sign");
      require(form.back() == ' ', "a number form ends with a blank");
      if (v == std::floor(v) && std::fabs(v) < 1e7f) {
        require(form.find_first_of(".E") == std::string::npos, "whole numbers show digits only");
        require(std::strtod(form.c_str(), nullptr) == v, "whole numbers read back");
      }
      const size_t width = 1 + data[size - 1] % 8;
      const std::string formatted = formatUsing(width, v);
      require(formatted.size() >= width, "a format fills its places");
      require(formatted.size() == width || formatted[0] == '%',
              "a number that does not fit gets %");
    }
  }

  // The bytes as keys at the prompt: a zero byte and the next one are an
  // extended key; Enters after them end every line.
  KeyScript script;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      script.keys.push_back({0, std::string{'\0', static_cast<char>(data[i + 1])}});
      ++i;
    } else {
      script.keys.push_back({0, std::string(1, static_cast<char>(data[i]))});
    }
  }
  for (int i = 0; i < 3; ++i) script.keys.push_back({0, "\r"});
  HeadlessHost host(0, script, 0.01);
  Console c(host);
  try {
    for (int lines = 0; lines < 1000; ++lines) {
      const std::string value = c.readLine("-->");
      require(value.size() <= 80, "a value fits on a row");
      require(value.find('\r') == std::string::npos, "Enter ends the line, it is not in it");
    }
  } catch (const ScriptEnded&) {
  }
  require(c.screen().cursorRow >= 1 && c.screen().cursorRow <= 24,
          "the cursor stays in the window");
  return 0;
}
