#pragma once
// Text put together from parts in one go: joined(" ", ch(24), ch(25)).
// Building it so (one buffer, appended to) rather than with "x" + s keeps
// GCC 12's optimiser from a false -Wrestrict on the insertion at the front.
#include <string>
#include <string_view>

namespace qor {

template <class... Parts>
std::string joined(const Parts&... parts) {
  std::string out;
  out.reserve((std::string_view(parts).size() + ... + 0));
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace qor
