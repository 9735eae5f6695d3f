/*
 * Finds a few Xlib and GLib functions at run time and hands them out in tables whose members can
 * be called even without the library. Each accessor fills its table once, on first use, through
 * load(), then puts substitutes in if that failed. The define must precede the include, or the
 * header's macros would replace the member names used here.
 */
#define QOR_DESKTOP_TABLES
#include "frontend/host/window/desktop_libraries.h"

#include <dlfcn.h>

#include <cstdlib>

namespace qor {

namespace {

// By the names Debian's libx11-6 and libglib2.0-0 install.
template <class Table, class Fill>
Table load(const char* library, Fill fill) {
  Table t;
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  // All or nothing: one missing symbol discards the whole table.
  if (handle && fill(handle, t)) return t;
  return Table{};
}

}  // namespace

const XlibFunctions& xlib() {
  static const XlibFunctions table = [] {
    XlibFunctions t = load<XlibFunctions>("libX11.so.6", [](void* h, XlibFunctions& x) {
      bool all = true;
// The lookup stands left of && so that it still runs after an earlier miss.
#define QOR_FIND(name) all = (x.name = reinterpret_cast<decltype(x.name)>(dlsym(h, #name))) && all;
      QOR_XLIB_FUNCTIONS(QOR_FIND)
#undef QOR_FIND
      return all;
    });
    // One null member therefore means that all are null.
    if (!t.XInternAtom) {
      t.XInternAtom = [](Display*, const char*, Bool) -> Atom { return None; };
      // Nonzero, so not Success; the output arguments stay untouched.
      t.XGetWindowProperty = [](Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                                unsigned long*, unsigned long*,
                                unsigned char**) -> int { return BadImplementation; };
      t.XFree = [](void*) -> int { return 0; };
    }
    return t;
  }();
  return table;
}

const GlibFunctions& glib() {
  static const GlibFunctions table = [] {
    GlibFunctions t = load<GlibFunctions>("libglib-2.0.so.0", [](void* h, GlibFunctions& g) {
      bool all = true;
#define QOR_FIND(name) all = (g.name = reinterpret_cast<decltype(g.name)>(dlsym(h, #name))) && all;
      QOR_GLIB_FUNCTIONS(QOR_FIND)
#undef QOR_FIND
      return all;
    });
    if (!t.g_get_home_dir) {
      t.g_reload_user_special_dirs_cache = [] {};
      t.g_get_user_special_dir = [](GUserDirectory) -> const gchar* { return nullptr; };
      // Never null, as screenshotFolder() builds a path from it.
      t.g_get_home_dir = []() -> const gchar* {
        const char* home = std::getenv("HOME");
        return home != nullptr ? home : "/";
      };
    }
    return t;
  }();
  return table;
}

}  // namespace qor
