/*
 * Loads libcrypto on the first call of cryptoLibrary() and fills the table with one dlsym for each
 * name in the header's list. The define must come before the include, or the header's macros would
 * replace those names with calls through this same table.
 */
#define QOR_CRYPTO_TABLE
#include "frontend/record/crypto_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace qor {

namespace {

// By the name Debian's libssl3 installs, the one the program is built
// against.
constexpr const char* kCrypto = "libcrypto.so.3";

struct Loaded {
  CryptoLibrary table;
  std::string error;
};

}  // namespace

const CryptoLibrary& cryptoLibrary() {
  // Runs once per process. The error is stored and thrown outside the initializer, so a failed
  // load is not tried again and later calls throw the same reason.
  static const Loaded l = [] {
    Loaded out;
    void* handle = dlopen(kCrypto, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      out.error =
          std::string(kCrypto) + " could not be loaded" + (why ? std::string(": ") + why : "");
      return out;
    }
    CryptoLibrary& t = out.table;
#define QOR_FIND(name)                                               \
  t.name = reinterpret_cast<decltype(t.name)>(dlsym(handle, #name)); \
  if (!t.name && out.error.empty()) out.error = std::string(kCrypto) + ": it has no " #name;
    QOR_CRYPTO_FUNCTIONS(QOR_FIND)
#undef QOR_FIND
    return out;
  }();
  if (!l.error.empty()) throw std::runtime_error(l.error);
  return l.table;
}

}  // namespace qor
