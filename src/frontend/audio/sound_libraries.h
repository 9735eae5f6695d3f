#pragma once
// The sound libraries, loaded when they are first needed rather than at
// program start: FluidSynth (with GLib and the codecs, servers and OpenMP
// runtime under it) at the first MIDI start, SDL (with its X11, Wayland and
// sound-server clients) on the audio output's own thread. Loading them all
// at start took 15 ms of the time to the first prompt, and a run without
// music or without a sound device never needs them.
//
// Each loader runs once per process (later calls give the same answer) and
// gives the functions the program calls, or null with the reason.
#include <SDL.h>
#include <fluidsynth.h>
#include <glib.h>

#include <string>

namespace qor {

#define QOR_FLUIDSYNTH_FUNCTIONS(X) \
  X(new_fluid_settings)             \
  X(delete_fluid_settings)          \
  X(fluid_settings_setnum)          \
  X(fluid_settings_setint)          \
  X(new_fluid_synth)                \
  X(delete_fluid_synth)             \
  X(fluid_synth_sfload)             \
  X(fluid_synth_noteon)             \
  X(fluid_synth_noteoff)            \
  X(fluid_synth_cc)                 \
  X(fluid_synth_program_change)     \
  X(fluid_synth_pitch_bend)         \
  X(fluid_synth_channel_pressure)   \
  X(fluid_synth_key_pressure)       \
  X(fluid_synth_sysex)              \
  X(fluid_synth_system_reset)       \
  X(fluid_synth_write_float)        \
  X(fluid_set_log_function)         \
  X(g_log_set_default_handler)      \
  X(g_log_set_writer_func)

#define QOR_SDL_FUNCTIONS(X) \
  X(SDL_InitSubSystem)       \
  X(SDL_QuitSubSystem)       \
  X(SDL_OpenAudioDevice)     \
  X(SDL_CloseAudioDevice)    \
  X(SDL_PauseAudioDevice)    \
  X(SDL_LockAudioDevice)     \
  X(SDL_UnlockAudioDevice)   \
  X(SDL_GetCurrentAudioDriver)

// `name` is a function and a member name: it cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QOR_SOUND_FUNCTION(name) decltype(&::name) name = nullptr;

struct FluidSynthLibrary {
  QOR_FLUIDSYNTH_FUNCTIONS(QOR_SOUND_FUNCTION)
  void (*omp_set_num_threads)(int) = nullptr;  // absent when FluidSynth has no OpenMP
};

struct SdlLibrary {
  QOR_SDL_FUNCTIONS(QOR_SOUND_FUNCTION)
};

#undef QOR_SOUND_FUNCTION

// FluidSynth, with the library messages caught from the moment it loads
// (frontend/library_log.h).
const FluidSynthLibrary* fluidSynthLibrary(std::string& error);
const SdlLibrary* sdlLibrary(std::string& error);

}  // namespace qor
