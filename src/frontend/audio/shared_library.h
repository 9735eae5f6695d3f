#pragma once
// Libraries loaded when first needed rather than at program start (dlopen):
// the sound device's and the MIDI synthesizer's. Loading them all at start
// took 15 ms of the time to the first prompt, and a run without music or
// without a sound device never needs them.
#include <dlfcn.h>

#include <string>

namespace qor {

// The library `name` (as Debian's packages install it), or null with
// `error` saying why.
inline void* openSharedLibrary(const char* name, std::string& error) {
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = std::string(name) + " could not be loaded" + (why ? std::string(": ") + why : "");
  }
  return handle;
}

// The function `name` of `handle` into `f`; false (and the first missing
// name in `error`) when it has none.
template <class F>
bool findFunction(void* handle, const char* name, F& f, std::string& error) {
  f = reinterpret_cast<F>(dlsym(handle, name));
  if (!f && error.empty()) error = std::string("it has no ") + name;
  return f != nullptr;
}

}  // namespace qor
