#pragma once
// SDL's video for the window host, loaded when a window is first wanted
// rather than at program start: SDL and what it brings (the X11, Wayland,
// sound-server and codec clients, some fifty libraries) cost a terminal or
// headless run half its start-up in the dynamic loader, and those runs never
// open a window. SDL's audio is loaded the same way (audio/sound_device_sdl.cpp);
// both share the one library once it is in.
//
// Included by the window host after <SDL.h>: from there on each SDL call
// below goes through the table that sdlVideo() fills on its first use (once
// per process). When the library cannot be loaded, every call is refused
// (SDL_InitSubSystem fails and SDL_GetError gives the reason; the others do
// nothing and give 0), so the host reports "no window" as it would without a
// display. A call to a function missing here does not link: the program is
// not linked with SDL.
#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace qor {

#define QOR_SDL_VIDEO_FUNCTIONS(X)         \
  X(SDL_InitSubSystem)                     \
  X(SDL_QuitSubSystem)                     \
  X(SDL_GetError)                          \
  X(SDL_SetHint)                           \
  X(SDL_GetCurrentVideoDriver)             \
  X(SDL_GetDisplayUsableBounds)            \
  X(SDL_CreateWindow)                      \
  X(SDL_DestroyWindow)                     \
  X(SDL_GetWindowFlags)                    \
  X(SDL_GetWindowSize)                     \
  X(SDL_GetWindowSurface)                  \
  X(SDL_SetWindowFullscreen)               \
  X(SDL_SetWindowIcon)                     \
  X(SDL_SetWindowMinimumSize)              \
  X(SDL_UpdateWindowSurface)               \
  X(SDL_UpdateWindowSurfaceRects)          \
  X(SDL_ShowCursor)                        \
  X(SDL_CreateRGBSurfaceWithFormat)        \
  X(SDL_CreateRGBSurfaceWithFormatFrom)    \
  X(SDL_FreeSurface)                       \
  X(SDL_LockSurface)                       \
  X(SDL_UnlockSurface)                     \
  X(SDL_FillRect)                          \
  X(SDL_UpperBlit)                         \
  X(SDL_MapRGB)                            \
  X(SDL_PollEvent)                         \
  X(SDL_WaitEventTimeout)                  \
  X(SDL_StartTextInput)                    \
  X(SDL_StopTextInput)                     \
  X(SDL_GetClipboardText)                  \
  X(SDL_HasClipboardText)                  \
  X(SDL_SetClipboardText)                  \
  X(SDL_SetWindowTitle)                    \
  X(SDL_PushEvent)                         \
  X(SDL_GameControllerOpen)                \
  X(SDL_GameControllerClose)               \
  X(SDL_GameControllerGetAxis)             \
  X(SDL_GameControllerGetButtonFromString) \
  X(SDL_GameControllerGetJoystick)         \
  X(SDL_JoystickInstanceID)                \
  X(SDL_JoystickOpen)                      \
  X(SDL_JoystickClose)                     \
  X(SDL_JoystickAttachVirtualEx)           \
  X(SDL_JoystickSetVirtualAxis)            \
  X(SDL_JoystickSetVirtualButton)          \
  X(SDL_GetDisplayBounds)                  \
  X(SDL_GetWindowDisplayIndex)             \
  X(SDL_GetWindowPosition)                 \
  X(SDL_GetWindowWMInfo)                   \
  X(SDL_SetWindowPosition)                 \
  X(SDL_SetWindowSize)                     \
  X(SDL_free)

// `name` is a function and a member name: it cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QOR_SDL_VIDEO_FUNCTION(name) decltype(&::name) name = nullptr;
struct SdlVideo {
  QOR_SDL_VIDEO_FUNCTIONS(QOR_SDL_VIDEO_FUNCTION)
};
#undef QOR_SDL_VIDEO_FUNCTION

// The table; never null (refusing functions when SDL is not there).
const SdlVideo& sdlVideo();
// Why SDL could not be loaded (empty when it was).
const std::string& sdlVideoError();

}  // namespace qor

#ifndef QOR_SDL_VIDEO_TABLE  // the loader itself names the real functions
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define SDL_InitSubSystem (::qor::sdlVideo().SDL_InitSubSystem)
#define SDL_QuitSubSystem (::qor::sdlVideo().SDL_QuitSubSystem)
#define SDL_GetError (::qor::sdlVideo().SDL_GetError)
#define SDL_SetHint (::qor::sdlVideo().SDL_SetHint)
#define SDL_GetCurrentVideoDriver (::qor::sdlVideo().SDL_GetCurrentVideoDriver)
#define SDL_GetDisplayUsableBounds (::qor::sdlVideo().SDL_GetDisplayUsableBounds)
#define SDL_CreateWindow (::qor::sdlVideo().SDL_CreateWindow)
#define SDL_DestroyWindow (::qor::sdlVideo().SDL_DestroyWindow)
#define SDL_GetWindowFlags (::qor::sdlVideo().SDL_GetWindowFlags)
#define SDL_GetWindowSize (::qor::sdlVideo().SDL_GetWindowSize)
#define SDL_GetWindowSurface (::qor::sdlVideo().SDL_GetWindowSurface)
#define SDL_SetWindowFullscreen (::qor::sdlVideo().SDL_SetWindowFullscreen)
#define SDL_SetWindowIcon (::qor::sdlVideo().SDL_SetWindowIcon)
#define SDL_SetWindowMinimumSize (::qor::sdlVideo().SDL_SetWindowMinimumSize)
#define SDL_UpdateWindowSurface (::qor::sdlVideo().SDL_UpdateWindowSurface)
#define SDL_UpdateWindowSurfaceRects (::qor::sdlVideo().SDL_UpdateWindowSurfaceRects)
#define SDL_ShowCursor (::qor::sdlVideo().SDL_ShowCursor)
#define SDL_CreateRGBSurfaceWithFormat (::qor::sdlVideo().SDL_CreateRGBSurfaceWithFormat)
#define SDL_CreateRGBSurfaceWithFormatFrom (::qor::sdlVideo().SDL_CreateRGBSurfaceWithFormatFrom)
#define SDL_FreeSurface (::qor::sdlVideo().SDL_FreeSurface)
#define SDL_LockSurface (::qor::sdlVideo().SDL_LockSurface)
#define SDL_UnlockSurface (::qor::sdlVideo().SDL_UnlockSurface)
#define SDL_FillRect (::qor::sdlVideo().SDL_FillRect)
#define SDL_UpperBlit (::qor::sdlVideo().SDL_UpperBlit)
#define SDL_MapRGB (::qor::sdlVideo().SDL_MapRGB)
#define SDL_PollEvent (::qor::sdlVideo().SDL_PollEvent)
#define SDL_WaitEventTimeout (::qor::sdlVideo().SDL_WaitEventTimeout)
#define SDL_StartTextInput (::qor::sdlVideo().SDL_StartTextInput)
#define SDL_StopTextInput (::qor::sdlVideo().SDL_StopTextInput)
#define SDL_GetClipboardText (::qor::sdlVideo().SDL_GetClipboardText)
#define SDL_HasClipboardText (::qor::sdlVideo().SDL_HasClipboardText)
#define SDL_SetClipboardText (::qor::sdlVideo().SDL_SetClipboardText)
#define SDL_SetWindowTitle (::qor::sdlVideo().SDL_SetWindowTitle)
#define SDL_PushEvent (::qor::sdlVideo().SDL_PushEvent)
#define SDL_GameControllerOpen (::qor::sdlVideo().SDL_GameControllerOpen)
#define SDL_GameControllerClose (::qor::sdlVideo().SDL_GameControllerClose)
#define SDL_GameControllerGetAxis (::qor::sdlVideo().SDL_GameControllerGetAxis)
#define SDL_GameControllerGetButtonFromString \
  (::qor::sdlVideo().SDL_GameControllerGetButtonFromString)
#define SDL_GameControllerGetJoystick (::qor::sdlVideo().SDL_GameControllerGetJoystick)
#define SDL_JoystickInstanceID (::qor::sdlVideo().SDL_JoystickInstanceID)
#define SDL_JoystickOpen (::qor::sdlVideo().SDL_JoystickOpen)
#define SDL_JoystickClose (::qor::sdlVideo().SDL_JoystickClose)
#define SDL_JoystickAttachVirtualEx (::qor::sdlVideo().SDL_JoystickAttachVirtualEx)
#define SDL_JoystickSetVirtualAxis (::qor::sdlVideo().SDL_JoystickSetVirtualAxis)
#define SDL_JoystickSetVirtualButton (::qor::sdlVideo().SDL_JoystickSetVirtualButton)
#define SDL_GetDisplayBounds (::qor::sdlVideo().SDL_GetDisplayBounds)
#define SDL_GetWindowDisplayIndex (::qor::sdlVideo().SDL_GetWindowDisplayIndex)
#define SDL_GetWindowPosition (::qor::sdlVideo().SDL_GetWindowPosition)
#define SDL_GetWindowWMInfo (::qor::sdlVideo().SDL_GetWindowWMInfo)
#define SDL_SetWindowPosition (::qor::sdlVideo().SDL_SetWindowPosition)
#define SDL_SetWindowSize (::qor::sdlVideo().SDL_SetWindowSize)
#define SDL_free (::qor::sdlVideo().SDL_free)
// NOLINTEND(cppcoreguidelines-macro-usage)
#endif
