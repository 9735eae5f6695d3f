// A stand-in for std::bit_cast where the standard library lacks it
// (emscripten's libc++ 14: forced into every unit of the web build). The
// compiler's builtin does the work, as the library's own would.
#pragma once
#include <bit>
#include <type_traits>
#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
                is_trivially_copyable_v<From>);
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
