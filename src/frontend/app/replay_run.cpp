/*
 * Plays a recording through a whole game with no display and returns how it ended. The headless
 * host supplies the clock and drives the sound, the replay host stands over it, and the game talks
 * to that or to the caller's layer. The game lives in an inner block, so its screen and state are
 * copied into the result before it goes; only then are the sound finished and the end compared
 * with the recorded one.
 */
#include "frontend/app/replay_run.h"

#include "frontend/app/continue_game.h"
#include "frontend/app/program_setup.h"
#include "frontend/app/save_files.h"
#include "frontend/audio/audio_output.h"
#include "frontend/media/dumps.h"
#include "frontend/midi/midi_driver.h"
#include "shell/shell.h"
#include "world/game.h"

namespace qor {

std::optional<ReplayedRun> replayHeadless(const Options& o, const Recording& rec,
                                          const std::string& name,
                                          const std::function<Host&(Host&)>& watch,
                                          std::string& error) {
  if (rec.continued && !holdsGame(*rec.continued)) {
    error = "the saved game in " + name + " holds no game";
    return std::nullopt;
  }
  ReplayHosts hosts = headlessReplay(rec);
  const std::unique_ptr<AudioOutput> audio =
      openHeadlessAudio(audioConfig(o), *hosts.headless, error);
  if (!audio) return std::nullopt;
  // The layer comes back as a reference, so its owner must keep it alive until the game below is
  // gone.
  Host& top = watch ? watch(*hosts.replay) : *hosts.replay;
  ReplayedRun run;
  {
    Game game(top, o.args);
    game.answers = startupAnswers(o);
    const std::unique_ptr<MidiDriver> midi = installGameSound(game, o, false);
    // A replay's saves are shown as kept and written nowhere.
    SaveFiles saves(o.programVersion, true);
    game.console.setSaveStore(&saves);
    try {
      if (rec.continued) {
        int64_t place = -1;
        if (!restoreGameBytes(game, *rec.continued, place)) game.console.fatalError(5);
        continueMain(game, rec.continuedWorld, place);
      }
      startupMain(game);
    } catch (const ProgramExit& e) {
      run.status = e.status;
    } catch (const ScriptEnded&) {
      // Keys running out while an error report waits count as a failed run, 1; anywhere else as 0.
      run.status = game.console.inErrorReportWait() ? 1 : 0;
    }
    game.console.closeWorldFile();
    // Taken before the last present, as runGame does for a recording's end, so the two compare
    // like with like.
    run.lastScreen = screenCells(game.console.screen().visible());
    run.lastState = stateJson(game.state, game.console.screen());
    run.state = game.state;
    // The last picture reaches the host, as at the end of any run.
    try {
      game.console.present();
    } catch (const ProgramExit&) {
    }
  }
  run.seconds = hosts.headless->now();
  // A sound failure discards the whole result, even though the game played through.
  if (!audio->finish(error)) return std::nullopt;
  run.end = checkReplayEnd(rec, name, run.status, run.lastScreen, run.lastState);
  run.note = hosts.replay->note();
  return run;
}

}  // namespace qor
