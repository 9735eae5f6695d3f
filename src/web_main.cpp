// The program of the web page: the game on the page's host, with the
// options the page's address gives (page.js turns them into arguments).
#include <emscripten.h>

#include <string>

#include "frontend/app/frontends.h"
#include "frontend/app/options.h"
#include "frontend/app/program_setup.h"
#include "frontend/host/web/web_host.h"
#include "frontend/midi/midi_driver.h"
#include "qor_version.h"
#include "shell/shell.h"
#include "world/game.h"

// clang-format off
EM_JS(void, qorEnded, (int status, const char* why), {
  Module.qorPage.ended(status, UTF8ToString(why));
});
// clang-format on

namespace {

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
  // The front end: the page's own row of the table.
  const qor::FrontendRow* row = qor::chooseFrontend(o, error);
  if (!row) return ended(2, error);
  qor::OpenFrontend frontend = qor::openFrontend(*row, {o}, "qor", "playing", error);
  if (!frontend.host) return ended(2, error);
  auto* web = dynamic_cast<qor::WebHost*>(frontend.host.get());
  if (!web) return ended(2, "the page plays only on its own front end");
  auto& host = *web;

  int status = 0;
  {
    qor::Game game(host, o.args);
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
    try {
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
