#include "frontend/audio/library_log.h"

#include <algorithm>
#include <mutex>

#include "frontend/audio/sound_libraries.h"

namespace qor {

namespace {

constexpr size_t kMostLines = 20;

// The one place the libraries' handlers write to: they are process-wide.
struct Kept {
  std::mutex mutex;
  std::vector<std::string> lines;
};
Kept& kept() {
  static Kept k;
  return k;
}

void keep(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Kept& k = kept();
  std::lock_guard<std::mutex> hold(k.mutex);
  if (k.lines.size() >= kMostLines) return;
  if (std::find(k.lines.begin(), k.lines.end(), line) != k.lines.end()) return;
  k.lines.push_back(std::move(line));
}

void fluidMessage(int level, const char* message, void*) {
  keep(std::string("fluidsynth: ") + (level <= FLUID_ERR ? "error: " : "warning: ") +
       (message ? message : ""));
}

const char* levelName(GLogLevelFlags level) {
  if (level & G_LOG_LEVEL_ERROR) return "ERROR";
  if (level & G_LOG_LEVEL_CRITICAL) return "CRITICAL";
  return "WARNING";
}

bool worthKeeping(GLogLevelFlags level) {
  return (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0;
}

void glibMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (!worthKeeping(level)) return;
  keep(std::string(domain ? domain : "GLib") + "-" + levelName(level) + ": " +
       (message ? message : ""));
}

GLogWriterOutput glibWriter(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (!worthKeeping(level)) return G_LOG_WRITER_HANDLED;
  std::string domain = "GLib", message;
  for (gsize i = 0; i < n; ++i) {
    const std::string key = fields[i].key;
    if (fields[i].length < 0 && fields[i].value) {
      if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
      if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
  }
  keep(domain + "-" + levelName(level) + ": " + message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void captureLibraryMessages(const FluidSynthLibrary& f) {
  static std::once_flag once;
  std::call_once(once, [&f] {
    f.fluid_set_log_function(FLUID_PANIC, fluidMessage, nullptr);
    f.fluid_set_log_function(FLUID_ERR, fluidMessage, nullptr);
    // Warnings (a preset missing for a channel and the like) say nothing a
    // player can act on.
    for (int level = FLUID_WARN; level < LAST_LOG_LEVEL; ++level)
      f.fluid_set_log_function(level, nullptr, nullptr);
    f.g_log_set_default_handler(glibMessage, nullptr);
    f.g_log_set_writer_func(glibWriter, nullptr, nullptr);
  });
}

std::vector<std::string> takeLibraryMessages() {
  Kept& k = kept();
  std::lock_guard<std::mutex> hold(k.mutex);
  std::vector<std::string> out;
  out.swap(k.lines);
  return out;
}

}  // namespace qor
