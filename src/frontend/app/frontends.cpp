/*
 * Picks a front end from a table built into the program and opens it as a host bundled with
 * callbacks. chooseFrontend() turns the options into a row, by name or by going down kFrontends in
 * order; openFrontend() then calls that row's open function and, on a runtime_error, moves on to
 * the row's fallback. The openers copy the request into the host's configuration and hand out
 * closures that refer to the host they return, so those closures must not be called once
 * OpenFrontend::host is gone. An invalid_argument means the options are at fault and ends the
 * attempt without a fallback.
 */
#include "frontend/app/frontends.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "frontend/app/options.h"
#include "frontend/host/headless/headless_host.h"
#include "frontend/host/headless/key_script.h"
#include "frontend/host/volume_keys.h"
#include "frontend/media/psf_font.h"
#if QOR_HAVE_TERMINAL
#include "frontend/host/terminal/terminal_host.h"
#endif
#if QOR_HAVE_WINDOW
#include "frontend/host/window/window_host.h"
#endif
#if QOR_HAVE_WEB
#include "frontend/host/web/web_host.h"
#endif

namespace qor {

namespace {

// Tests that an option was given, not what it holds: an empty --keys value still counts as a
// script.
bool scripted(const Options& o) { return o.keys || o.keysFile; }

#if QOR_HAVE_WINDOW
bool windowCanRunHere() { return windowDisplayAvailable(); }

std::string windowRefusal(const Options& o) {
  if (scripted(o)) return "a key script is for the headless front end (--frontend=headless)";
  return {};
}

// A font that does not load is thrown as invalid_argument, so openFrontend() reports it instead of
// trying the terminal. Moving the unique_ptr into the result leaves the WindowHost where it is,
// which keeps the reference captured by the closures good.
OpenFrontend openWindow(const FrontendRequest& r) {
  const Options& o = r.options;
  std::string error, note;
  auto font = loadFont(o.font, error, &note);
  if (!font) throw std::invalid_argument(error);
  WindowConfig config;
  config.scale = o.scale;
  config.integerScaling = o.integerScaling;
  config.fullscreen = o.fullscreen;
  config.screenshotScale = o.screenshotScale;
  config.benchLog = o.benchLog;
  config.mouse = r.mouse;
  config.title = r.title;
  config.keepsWork = r.keepsWork;
  config.width = o.windowWidth;
  config.height = o.windowHeight;
  // The option alone does not turn the gamepad on: a caller with keys of its own (playerKeys
  // false) gets neither it nor the bindings.
  config.gamepad = r.playerKeys && o.gamepad;
  if (r.playerKeys) config.bindings = KeyBindings(o.bindings);
  config.volume = r.volume;
  auto host = std::make_unique<WindowHost>(config, std::move(*font));
  WindowHost& h = *host;
  OpenFrontend f;
  f.takeMouse = [&h] { return h.takeMouse(); };
  f.takeCloseRequest = [&h] { return h.takeCloseRequest(); };
  f.setCloseAsRequest = [&h](bool on) { h.setCloseAsRequest(on); };
  f.setCursorFrame = [&h](bool on) { h.setCursorFrame(on); };
  f.setBoardEdge = [&h](bool on) { h.setBoardEdge(on); };
  f.copyText = [&h](const std::string& text) { return h.copyToClipboard(text); };
  f.noticeWhenKnown = [&h](std::function<std::optional<std::string>()> ask, double seconds) {
    h.noticeWhenKnown(std::move(ask), seconds);
  };
  f.note = note;
  f.holdLastPicture = [&h] { h.holdLastPicture(); };
  f.remember = [&h](Remembered& left) {
    h.windowedSize(left.width, left.height);
    left.fullscreen = h.fullscreen();
  };
  f.host = std::move(host);
  return f;
}
#endif

#if QOR_HAVE_TERMINAL
bool terminalCanRunHere() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

// Input is tested before output, so when neither is a terminal the message is about the input. An
// empty SSH_CONNECTION counts as unset.
std::string terminalRefusal(const Options& o) {
  if (scripted(o)) return "a key script is for the headless front end (--frontend=headless)";
  if (!isatty(STDIN_FILENO)) {
    // `ssh host qor` gives the program no terminal unless asked for one.
    const char* ssh = std::getenv("SSH_CONNECTION");
    if (ssh != nullptr && *ssh != '\0')
      return "standard input is not a terminal: over ssh, ask for one with ssh -t (ssh -t HOST "
             "qor)";
    return "standard input is not a terminal; use --frontend=headless --keys=... to run a script";
  }
  if (!isatty(STDOUT_FILENO))
    return "standard output is not a terminal; the terminal front end needs one";
  return {};
}

OpenFrontend openTerminal(const FrontendRequest& r) {
  TerminalConfig config;
  config.palette = r.options.palette;
  config.blink = r.options.blink;
  config.mouse = r.mouse;
  config.quitEnds = r.keepsWork;
  config.minRows = r.terminalRows;
  config.sizeHint = r.terminalSizeHint;
  if (r.playerKeys) config.bindings = KeyBindings(r.options.bindings);
  config.volume = r.volume;
  auto host = std::make_unique<TerminalHost>(config);
  TerminalHost& h = *host;
  OpenFrontend f;
  f.takeMouse = [&h] { return h.takeMouse(); };
  f.noticeWhenKnown = [&h](std::function<std::optional<std::string>()> ask, double seconds) {
    h.noticeWhenKnown(std::move(ask), seconds);
  };
  f.rows = [&h] { return h.rows(); };
  f.host = std::move(host);
  return f;
}
#endif

#if QOR_HAVE_WEB
bool webCanRunHere() { return true; }

std::string webRefusal(const Options& o) {
  if (scripted(o)) return "a key script is for the headless front end (--frontend=headless)";
  return {};
}

// The volume callback takes a level below 0 as "the option's own": with options of 80 and 60, a
// call with (-1, 40) sets 80 and 40. It keeps the raw volume pointer, so the VolumeKeys must live
// as long as the host may call it.
OpenFrontend openWeb(const FrontendRequest& r) {
  std::string error;
  auto font = webFont(error);
  if (!font) throw std::invalid_argument(error);
  auto host = std::make_unique<WebHost>(std::move(*font));
  WebHost& h = *host;
  // The page's sliders, once the player moves one, over the options' levels.
  if (r.volume)
    h.onVolumes(
        [volume = r.volume, music = r.options.musicVolume, effects = r.options.effectsVolume](
            int m, int e) { volume->set(m < 0 ? music : m, e < 0 ? effects : e); });
  OpenFrontend f;
  f.hostPlaysSound = true;
  f.keepSave = [&h](const std::string& path) { return h.keepSave(path); };
  f.saveFailed = [&h](const std::string& why) { h.saveFailed(why); };
  if (r.mouse) f.takeMouse = [&h] { return h.takeMouse(); };
  f.copyText = [&h](const std::string& text) { return h.copyText(text); };
  if (r.keepsWork)
    f.keepWork = [&h](const std::string& bytes, const std::string& source, bool modified) {
      h.keepWork(bytes, source, modified);
    };
  f.replayControls = [&h](double at, double length, bool& paused, double& speed, double& hurryTo) {
    h.replayControls(at, length, paused, speed, hurryTo);
  };
  f.host = std::move(host);
  return f;
}
#endif

bool headlessCanRunHere() { return true; }
std::string headlessRefusal(const Options&) { return {}; }

OpenFrontend openHeadless(const FrontendRequest& r) {
  const Options& o = r.options;
  std::string script, error;
  if (o.keys) script = *o.keys;
  if (o.keysFile) {
    std::string text;
    if (!readKeyScriptFile(*o.keysFile, text, error)) throw std::invalid_argument(error);
    // With both options given, the file's keys follow those of --keys.
    script += text;
    // A script file may end with a line break; it is not a key.
    while (!script.empty() && (script.back() == '\n' || script.back() == '\r')) script.pop_back();
  }
  // Checked whole first; then its keys are read as the run takes them.
  double end = 0;
  {
    // This reader lives in a block of its own, so it is gone before `script` is moved into the one
    // that plays the run.
    KeyScriptReader check(script);
    // Two keys with waits of 0 and 2 seconds and a gap of 0.1 add up to 0.1 + 2.1 = 2.2; with no
    // trailing wait the run then ends at 3.2.
    for (ScriptKey k; check.next(k, error);) end += k.waitBefore + o.keyGap;
    // The loop stops at the script's end and at a fault alike, so `error` is what tells the two
    // apart.
    if (!error.empty()) throw std::invalid_argument(error);
    end = end + check.trailingWait() + 1.0;  // then one more second, as for a parsed script
  }
  auto reader = std::make_shared<KeyScriptReader>(std::move(script));
  auto host = std::make_unique<HeadlessHost>(
      o.clock,
      [reader, t = 0.0, gap = o.keyGap](double& at, std::string& key) mutable {
        ScriptKey k;
        std::string ignored;  // checked above
        if (!reader->next(k, ignored)) return false;
        // The same terms as in the check above, so a key's moment counts from the start of the run
        // and the last key comes trailingWait() + 1 second before `end`.
        t += k.waitBefore + gap;
        at = t;
        key = std::move(k.key);
        return true;
      },
      end);
  OpenFrontend f;
  // Taken before the move below, which leaves `host` null.
  f.headless = host.get();
  f.host = std::move(host);
  return f;
}

// The order is the order of choice for "auto", so a row put higher wins over those under it. The
// headless row stands under no condition, which keeps the table from being empty in a small build.
const FrontendRow kFrontends[] = {
#if QOR_HAVE_WEB
    {"web", "the web page's (make web): the picture in the page, keys, sound", nullptr, true,
     webCanRunHere, webRefusal, openWeb, nullptr},
#endif
#if QOR_HAVE_WINDOW
    {"window", "the default where a desktop display is: the PC's picture in a window of its own",
     "where a desktop display is", true, windowCanRunHere, windowRefusal, openWindow,
     QOR_HAVE_TERMINAL ? "terminal" : nullptr},
#endif
#if QOR_HAVE_TERMINAL
    {"terminal", "the default elsewhere", nullptr, true, terminalCanRunHere, terminalRefusal,
     openTerminal, nullptr},
#endif
    {"headless", "virtual time, keys from a script; for tests", nullptr, false, headlessCanRunHere,
     headlessRefusal, openHeadless, nullptr},
};

}  // namespace

std::span<const FrontendRow> frontendRows() { return kFrontends; }

// An exact match. Null also for a front end that was not compiled in, which is how --frontend
// comes to refuse it.
const FrontendRow* frontendRow(const std::string& name) {
  for (const FrontendRow& r : kFrontends)
    if (name == r.name) return &r;
  return nullptr;
}

std::string frontendNameList(bool interactiveOnly, const char* also) {
  std::vector<std::string> names;
  for (const FrontendRow& r : kFrontends)
    if (r.interactive || !interactiveOnly) names.emplace_back(r.name);
  if (also) names.emplace_back(also);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return out;
}

const FrontendRow* chooseFrontend(const Options& o, std::string& error) {
  error.clear();
  const FrontendRow* row = nullptr;
  if (o.frontend != "auto") {
    row = frontendRow(o.frontend);
    if (!row) {
      error = "this qor has no " + o.frontend + " front end (" + frontendNameList() + ")";
      return nullptr;
    }
  } else {
    for (const FrontendRow& r : kFrontends) {
      // Skips the wrong kind: with a script the interactive rows, without one the rows that are
      // not.
      if (r.interactive == scripted(o)) continue;
      // Set before asking whether it can run, so that when none can, the last fitting row stays
      // chosen and its own refusal says why.
      row = &r;
      if (r.canRunHere()) break;
    }
  }
  // Reached with "auto" and no script in a build that has the headless row alone.
  if (!row) {
    error =
        "this qor has no front end for a player; the headless one plays a key script "
        "(--keys or --keys-file)";
    return nullptr;
  }
  error = row->refusal(o);
  return error.empty() ? row : nullptr;
}

// Success leaves `error` as it was, so a caller has to test the returned host, not the text. The
// loop ends because a fallback chain ends: the window leads to the terminal, which has none.
OpenFrontend openFrontend(const FrontendRow& row, const FrontendRequest& request,
                          const std::string& program, const std::string& verb, std::string& error) {
  const FrontendRow* r = &row;
  for (;;) {
    try {
      OpenFrontend f = r->open(request);
      if (!f.note.empty()) std::fprintf(stderr, "%s: %s\n", program.c_str(), f.note.c_str());
      return f;
    } catch (const std::invalid_argument& e) {
      error = e.what();
      return {};
    } catch (const std::runtime_error& e) {
      // The fallback is asked about the same options first; if it refuses them, the error reported
      // is the first front end's reason, not the fallback's refusal.
      const FrontendRow* next = r->fallback ? frontendRow(r->fallback) : nullptr;
      if (!next || !next->refusal(request.options).empty()) {
        error = e.what();
        return {};
      }
      std::fprintf(stderr, "%s: %s; %s in the %s\n", program.c_str(), e.what(), verb.c_str(),
                   next->name);
      r = next;
    }
  }
}

}  // namespace qor
