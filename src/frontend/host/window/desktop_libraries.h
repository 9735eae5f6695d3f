#pragma once
// The two desktop libraries the window host asks besides SDL, loaded when
// first asked rather than at program start, like SDL itself (sdl_video.h):
// Xlib (is there a window manager?) and GLib (the desktop's pictures
// folder). A run in a terminal or headless loads neither.
//
// Included by the window host after <X11/Xlib.h> and <glib.h>: from there
// on the calls below go through the tables filled on first use. Where a
// library cannot be loaded its calls give what "nothing there" gives (no
// atom, a failed request, no special folder, the HOME setting for the home
// folder).
#include <X11/Xlib.h>
#include <glib.h>

namespace qor {

#define QOR_XLIB_FUNCTIONS(X) \
  X(XInternAtom)              \
  X(XGetWindowProperty)       \
  X(XFree)

#define QOR_GLIB_FUNCTIONS(X)         \
  X(g_reload_user_special_dirs_cache) \
  X(g_get_user_special_dir)           \
  X(g_get_home_dir)

// `name` is a function and a member name: it cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QOR_DESKTOP_FUNCTION(name) decltype(&::name) name = nullptr;
struct XlibFunctions {
  QOR_XLIB_FUNCTIONS(QOR_DESKTOP_FUNCTION)
};
struct GlibFunctions {
  QOR_GLIB_FUNCTIONS(QOR_DESKTOP_FUNCTION)
};
#undef QOR_DESKTOP_FUNCTION

const XlibFunctions& xlib();
const GlibFunctions& glib();

}  // namespace qor

#ifndef QOR_DESKTOP_TABLES  // the loader itself names the real functions
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define XInternAtom (::qor::xlib().XInternAtom)
#define XGetWindowProperty (::qor::xlib().XGetWindowProperty)
#define XFree (::qor::xlib().XFree)
#define g_reload_user_special_dirs_cache (::qor::glib().g_reload_user_special_dirs_cache)
#define g_get_user_special_dir (::qor::glib().g_get_user_special_dir)
#define g_get_home_dir (::qor::glib().g_get_home_dir)
// NOLINTEND(cppcoreguidelines-macro-usage)
#endif
