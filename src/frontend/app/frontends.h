#pragma once
// The front ends of this build, one row each: its name (--frontend's value),
// whether it can run here, how it opens, and which front end takes over
// when it does not open. --frontend's accepted names and its error text,
// --help, the default choice, the game's run and the editor all read this
// table; a host is one folder of its own and one row here.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/catches.h"
#include "console/host.h"
#include "frontend/app/remembered.h"
#include "frontend/host/host_mouse.h"

namespace qor {

struct Options;
class HeadlessHost;
class VolumeKeys;

// What a front end opens with: the options (the font, the scale, the
// palette, the key script, ...) and what the editor asks beyond the game.
struct FrontendRequest {
  const Options& options;
  bool mouse = false;         // mouse events for takeMouse (the editor)
  std::string title = "QOR";  // a window's title
  // The program keeps the user's work (the editor): SIGQUIT ends it as
  // SIGTERM does, and a second signal waits for the rescue file.
  bool keepsWork = false;
  // The terminal's rows needed: 24, as the game writes rows 1..24 only; a
  // program that writes row 25 asks for 25.
  int terminalRows = 24;
  // Said when the terminal is smaller (TerminalConfig::sizeHint).
  std::string terminalSizeHint = {};
  // The game's own ways in: the gamepad and the key bindings of the
  // options (the editor has keys of its own).
  bool playerKeys = false;
  VolumeKeys* volume = nullptr;  // F7..F10, taken before the game sees them (null: none)
};

// An open front end: the host, and what the editor asks of it beyond the
// Host (each set where the host has it).
struct OpenFrontend {
  std::unique_ptr<Host> host;
  HeadlessHost* headless = nullptr;  // the host, when it is the headless one
  std::function<std::vector<HostMouse>()> takeMouse;
  std::function<bool()> takeCloseRequest;
  std::function<void(bool)> setCloseAsRequest;
  // The host draws a blinking frame round the cursor's cell itself (the
  // editor's cursor in the window).
  std::function<void(bool)> setCursorFrame;
  // The host draws a line along the board's edge (the editor's window).
  std::function<void(bool)> setBoardEdge;
  // Puts text on the desktop's clipboard (the window's); false where it
  // cannot.
  std::function<bool(const std::string&)> copyText;
  // The rows the host shows (a terminal of 24 rows has no row 25); unset:
  // all 25.
  std::function<int()> rows;
  // A notice the host shows for some seconds once `ask` has its text (the
  // window's title); `ask` says nothing yet, or the text (empty: none).
  std::function<void(std::function<std::optional<std::string>()> ask, double seconds)>
      noticeWhenKnown;
  // A line for standard error once the front end is open (a font's missing
  // characters); empty for none.
  std::string note;
  // What the host leaves for the next run (the window's size and full
  // screen); unset where it has nothing to leave.
  std::function<void(Remembered&)> remember;
  // The host plays the console's sound itself (the page's audio worklet
  // pulls it), so the run opens no sound output of its own.
  bool hostPlaysSound = false;
  // Each save file written is kept by the host too (the page keeps it in
  // the browser's storage): empty, else why not. Unset: nothing more.
  std::function<std::string(const std::string& path)> keepSave;
  // Says where the host shows it why a save was not kept (the game itself
  // shows "Not saved"); unset: the game's word is all.
  std::function<void(const std::string& why)> saveFailed;
  // The editor's work as it goes (the world file's bytes, its source, and
  // whether it differs from the file as saved), kept by the host where a
  // closed page would lose it; unset: the editor's rescue files are all.
  std::function<void(const std::string& bytes, const std::string& source, bool modified)> keepWork;
  // A replay watched on this host has the player's controls (the page's
  // replay bar): told where the replay stands and how long the recorded run
  // is (seconds of it), they give whether it is paused, its speed, and a
  // moment ahead to hurry on to (below 0: none). Unset: none.
  std::function<void(double at, double length, bool& paused, double& speed, double& hurryTo)>
      replayControls;
  // The window: the last picture held until the player is done with it.
  std::function<void()> holdLastPicture;
};

struct FrontendRow {
  const char* name;  // "window", "terminal", "headless"
  // For --help and the manual: when it is the default, or what it is for.
  const char* role;
  // Where the default choice takes it ("where a desktop display is"); null:
  // wherever it can run.
  const char* where;
  // A player at the keys (the default choice and the editor's hosts); else
  // a key script plays (the default when one is given).
  bool interactive;
  // Whether it can run here: the default choice takes the first
  // interactive row that can.
  bool (*canRunHere)();
  // Empty when it takes these options here, else why not (one line): the
  // choice is refused.
  std::string (*refusal)(const Options& o);
  // Opens it. Throws std::runtime_error when it does not open here (the
  // fallback is tried), std::invalid_argument for a fault of the options
  // (a bad key script, a bench log that cannot be written): no fallback.
  OpenFrontend (*open)(const FrontendRequest& request);
  const char* fallback;  // the front end tried when it does not open; null: none
};

// The rows, in the order of the default choice.
std::span<const FrontendRow> frontendRows();
// The row named `name`, or null.
const FrontendRow* frontendRow(const std::string& name);
// The names as a list for messages: "window, terminal or headless", with
// `also` last ("window, terminal, headless or auto"). `interactiveOnly`:
// the ones a player sits at.
std::string frontendNameList(bool interactiveOnly = false, const char* also = nullptr);

// The front end a run gets (Options::frontend): with "auto", the first row
// for key scripts when one is given, else the first interactive row that
// can run here (else the last one). Null with `error` set when the choice
// refuses the options.
const FrontendRow* chooseFrontend(const Options& o, std::string& error);

// Opens `row`, or its fallback (with a line on standard error,
// "PROGRAM: why; VERB in the terminal") when it does not open and the
// fallback can run. Null host with `error` set when none opens.
QOR_CATCHES OpenFrontend openFrontend(const FrontendRow& row, const FrontendRequest& request,
                                      const std::string& program, const std::string& verb,
                                      std::string& error);

}  // namespace qor
