/*
 * Opens each sound library with dlopen and fills a table of function pointers by name. Both
 * loaders take the same path (open, look up, then mark ok or keep an error) inside a
 * function-local static, so the first call does the work, concurrent first calls wait for it, and
 * later calls get the stored outcome, a failure included. The handles are not closed, so the
 * pointers stay usable for the life of the process.
 */
#include "frontend/audio/sound_libraries.h"

#include <dlfcn.h>

#include "frontend/audio/library_log.h"

namespace qor {

namespace {

// The libraries by the names Debian's packages install (libfluidsynth3,
// libsdl2-2.0-0), the ones the program is built against.
constexpr const char* kFluidSynth = "libfluidsynth.so.3";
constexpr const char* kSdl = "libSDL2-2.0.so.0";

template <class Library>
struct Loaded {
  Library functions;
  bool ok = false;
  std::string error;
};

template <class F>
bool find(void* handle, const char* name, F& f, std::string& error) {
  f = reinterpret_cast<F>(dlsym(handle, name));
  // Keeps the first missing name; later misses leave the message alone.
  if (!f && error.empty()) error = std::string("it has no ") + name;
  return f != nullptr;
}

void* open(const char* name, std::string& error) {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's names from resolving symbols of libraries loaded afterwards.
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = std::string(name) + " could not be loaded" + (why ? std::string(": ") + why : "");
  }
  return handle;
}

}  // namespace

const FluidSynthLibrary* fluidSynthLibrary(std::string& error) {
  static const Loaded<FluidSynthLibrary> loaded = [] {
    Loaded<FluidSynthLibrary> l;
    void* handle = open(kFluidSynth, l.error);
    if (!handle) return l;
    FluidSynthLibrary& f = l.functions;
    bool all = true;
    // Looked up in FluidSynth and the libraries it brings (GLib, OpenMP).
#define QOR_FIND(name) all = find(handle, #name, f.name, l.error) && all;
    // In QOR_FIND the lookup stands before `&& all`, so one missing name does not short-circuit
    // the lookups after it.
    QOR_FLUIDSYNTH_FUNCTIONS(QOR_FIND)
#undef QOR_FIND
    std::string ignored;
    // Optional: the result does not touch `all`, and a miss leaves the pointer null, which callers
    // must test.
    find(handle, "omp_set_num_threads", f.omp_set_num_threads, ignored);
    if (!all) {
      l.error = std::string(kFluidSynth) + ": " + l.error;
      return l;
    }
    // Runs once the required pointers are set and before a caller can get the table.
    captureLibraryMessages(f);
    l.ok = true;
    return l;
  }();
  if (!loaded.ok) error = loaded.error;
  return loaded.ok ? &loaded.functions : nullptr;
}

const SdlLibrary* sdlLibrary(std::string& error) {
  static const Loaded<SdlLibrary> loaded = [] {
    Loaded<SdlLibrary> l;
    void* handle = open(kSdl, l.error);
    if (!handle) return l;
    SdlLibrary& s = l.functions;
    bool all = true;
#define QOR_FIND(name) all = find(handle, #name, s.name, l.error) && all;
    QOR_SDL_FUNCTIONS(QOR_FIND)
#undef QOR_FIND
    if (!all) {
      l.error = std::string(kSdl) + ": " + l.error;
      return l;
    }
    l.ok = true;
    return l;
  }();
  if (!loaded.ok) error = loaded.error;
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace qor
