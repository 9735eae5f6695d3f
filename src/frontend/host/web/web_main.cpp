// The program of the web page: the game on the page's host, with the
// options the page's address gives (page.js turns them into arguments).
#include <emscripten.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "frontend/app/options.h"
#include "frontend/app/program_setup.h"
#include "frontend/host/web/web_host.h"
#include "frontend/media/psf_font.h"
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

// The page puts its font files (uncompressed) here before the game starts.
constexpr const char* kFontDir = "/qor-fonts";

std::optional<qor::PsfFile> readFontFile(const std::string& name, std::string& error) {
  const std::string path = std::string(kFontDir) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  if (!in.eof() && !in) {
    error = "cannot read the font " + path;
    return std::nullopt;
  }
  std::string why;
  auto f = qor::parsePsf(bytes, why);
  if (!f) error = "cannot use the font " + path + ": " + why;
  return f;
}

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
  auto cp865 = readFontFile("cp865-8x14.psf", error);
  auto cp850 = cp865 ? readFontFile("cp850-8x14.psf", error) : std::nullopt;
  auto font = cp850 ? qor::pcFont(std::move(*cp865), *cp850, error) : std::nullopt;
  if (!font) return ended(2, error);

  qor::WebHost host(std::move(*font));
  int status = 0;
  {
    qor::Game game(host, o.args);
    game.answers = qor::startupAnswers(o);
    // The resident MIDI driver; the synthesizer and its SoundFont are
    // loaded when the first tune starts. It renders on the page's thread,
    // as the sound is pulled.
    qor::MidiDriver midiDriver(game.console, o.soundfont);
    midiDriver.setRealtime(false);
    midiDriver.install();
    game.console.mixer().setSpeakerFilter(o.speakerFilter);
    game.console.mixer().setVolumes(o.musicVolume / 100.0f, o.effectsVolume / 100.0f);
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
