// Any bytes as a command line (words split at zero bytes): the options parse
// or are refused with one line that names the trouble; nothing else
// happens.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/app/options.h"
#include "fuzz_check.h"

using namespace qor;
using qor::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"qor"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  Options o;
  std::string error;
  if (!parseOptions(static_cast<int>(words.size()), argv.data(), o, error)) {
    require(!error.empty(), "a refusal says why");
    require(error.find('\n') == std::string::npos, "a refusal is one line");
    return 0;
  }
  require(o.args.size() < words.size(), "the command tail comes from the words");
  require(o.keyGap >= 0, "the key gap is not negative");
  require(o.clock >= 0 && o.clock < 86400, "the clock lies within a day");
  if (const auto t = parseClock(std::string(reinterpret_cast<const char*>(data), size)))
    require(*t >= 0 && *t < 86400, "a clock lies within a day");
  return 0;
}
