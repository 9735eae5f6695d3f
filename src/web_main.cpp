// The program of the web page: the game on the page's host, with the
// options the page's address gives (page.js turns them into arguments).
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "frontend/app/continue_game.h"
#include "frontend/app/frontends.h"
#include "frontend/app/options.h"
#include "frontend/app/program_setup.h"
#include "frontend/app/recorded_run.h"
#include "frontend/app/save_files.h"
#include "frontend/host/web/web_host.h"
#include "frontend/midi/midi_driver.h"
#include "frontend/record/recording.h"
#include "qor_version.h"
#include "shell/shell.h"
#include "world/game.h"

// clang-format off
EM_JS(void, qorEnded, (int status, const char* why), {
  Module.qorPage.ended(status, UTF8ToString(why));
});
// The saves kept in the browser's storage, written into the saves' folder.
EM_JS(void, qorRestoreSaves, (const char* folder), {
  Module.qorPage.restoreSaves(UTF8ToString(folder));
});
// Says on the page why S could not save (the game shows "Not saved").
EM_JS(void, qorSaveFailed, (const char* why), {
  Module.qorPage.saveFailed(UTF8ToString(why));
});
// Keeps the save file just written in the browser's storage: 0 when kept,
// else a message (malloc'd) saying why not.
EM_JS(char*, qorKeepSave, (const char* file), {
  const why = Module.qorPage.keepSave(UTF8ToString(file));
  if (!why) return 0;
  const size = lengthBytesUTF8(why) + 1;
  const text = _malloc(size);
  stringToUTF8(why, text, size);
  return text;
});
// clang-format on

namespace {

// Every run is recorded in the page's memory, for the page's "Download the
// recording" link (the run so far; the run's end follows when it ends).
constexpr const char* kRecording = "/qor-run.rec";

// Saves go to the program's folder for them (in the page's memory) as
// natively, and each is kept in the browser's storage as it is written.
class WebSaves : public qor::SaveStore {
 public:
  // `replay`: a replay's saves are shown as kept and kept nowhere.
  WebSaves(std::string programVersion, bool replay)
      : files_(std::move(programVersion), replay), replay_(replay) {}
  std::string save(const std::string& worldFileName, const std::string& worldBytes,
                   const std::string& bytes) override {
    if (replay_) return "";
    std::string why = files_.save(worldFileName, worldBytes, bytes);
    if (why.empty()) {
      if (char* failed = qorKeepSave(files_.lastPath().c_str())) {
        why = failed;
        std::free(failed);
      }
    }
    if (!why.empty()) qorSaveFailed(why.c_str());
    return why;
  }
  std::optional<std::string> load(const std::string& worldFileName, const std::string& worldBytes,
                                  std::string& why) override {
    return files_.load(worldFileName, worldBytes, why);
  }

 private:
  qor::SaveFiles files_;
  bool replay_ = false;
};

int ended(int status, const std::string& why) {
  qorEnded(status, why.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  qor::Options o;
  std::string error;
  if (!qor::loadOptions(argc, argv, o, error)) return ended(2, error);
  o.programVersion = QOR_VERSION;
  // #replay= (the page gives --replay=FILE): the recording's tail, clock
  // and options folded in; its reason on the console when it cannot be.
  std::optional<qor::Recording> replayed;
  if (o.replay) {
    int status = 2;
    if (o.continueGame) return ended(2, "a recording and ?continue do not go together");
    replayed = qor::openReplay(o, status);
    if (!replayed) return ended(status, "");
  }
  // The front end: the page's own row of the table.
  const qor::FrontendRow* row = qor::chooseFrontend(o, error);
  if (!row) return ended(2, error);
  qor::OpenFrontend frontend = qor::openFrontend(*row, {o}, "qor", "playing", error);
  if (!frontend.host) return ended(2, error);
  auto* web = dynamic_cast<qor::WebHost*>(frontend.host.get());
  if (!web) return ended(2, "the page plays only on its own front end");
  auto& host = *web;
  // emscripten's own umask is 0777, which would make every file written
  // (the saves) unreadable; a program's usual one instead.
  ::umask(022);
  qorRestoreSaves(qor::savesFolder().c_str());
  // ?continue: straight into the saved game, or the reason it cannot be.
  std::optional<qor::Continued> continued;
  if (o.continueGame) {
    continued = qor::openContinued(o, error);
    if (!continued) return ended(2, error);
  }
  // A recording of a continued game starts from its save.
  if (replayed && replayed->continued) {
    if (!qor::holdsGame(*replayed->continued))
      return ended(2, "the saved game in the recording holds no game");
    continued = qor::Continued{replayed->continuedWorld, *replayed->continued, {}};
  }
  // Watching a replay at its recorded pace; a key typed takes over.
  std::unique_ptr<qor::ReplayHost> replay;
  if (replayed)
    replay = std::make_unique<qor::ReplayHost>(host, *replayed, qor::ReplayHost::Pace::recorded,
                                               o.replaySpeed);
  qor::Host& top = replay ? static_cast<qor::Host&>(*replay) : host;

  std::unique_ptr<qor::RecordingHost> recorder;
  try {
    qor::RecordingSetup setup = qor::recordingSetup(o, row->name, false);
    if (continued) {
      setup.continuedWorld = continued->worldPath;
      setup.continued = continued->gameBytes;
    }
    recorder = std::make_unique<qor::RecordingHost>(top, kRecording, setup);
  } catch (const std::runtime_error& e) {
    return ended(2, e.what());
  }

  int status = 0;
  {
    qor::Game game(*recorder, o.args);
    game.answers = qor::startupAnswers(o);
    // The resident MIDI driver (the synthesizer and its SoundFont are
    // loaded when the first tune starts), rendering on the page's thread as
    // the sound is pulled; the mixer as the options set it.
    const auto midiDriver = qor::installGameSound(game, o, false);
    // The page's sliders, once the player moves one, over the address's.
    host.onVolumes([&game, &o](int music, int effects) {
      game.console.mixer().setVolumes((music < 0 ? o.musicVolume : music) / 100.0f,
                                      (effects < 0 ? o.effectsVolume : effects) / 100.0f);
    });
    WebSaves saves(o.programVersion, replay != nullptr);
    game.console.setSaveStore(&saves);
    try {
      if (continued) qor::goOnWith(game, *continued, o);
      qor::startupMain(game);
    } catch (const qor::ProgramExit& e) {
      status = e.status;
    }
    game.console.closeWorldFile();
    try {
      game.console.present();  // the last picture: the exit text, an error report
    } catch (const qor::ProgramExit&) {
    }
    host.shutdown(true);
    error = game.console.exitNote();
  }
  return ended(status, error);
}
