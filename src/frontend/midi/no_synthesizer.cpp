/*
 * Opens nothing: both arguments go unused, `synth` stays null and `error` says why.
 */
#include "frontend/midi/synthesizer.h"

namespace qor {

OpenedSynthesizer openSynthesizer(const std::vector<std::string>&, const std::vector<MidiSound>&) {
  OpenedSynthesizer o;
  o.error = "this qor is built without a MIDI synthesizer";
  return o;
}

}  // namespace qor
