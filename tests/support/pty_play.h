#pragma once
// Plays a key script into the real program in the terminal host on a
// pseudo-terminal, the way a player's fingers would: the keys go out as the
// terminal's bytes with random gaps (from a seed) between them, some in
// bursts inside one clock tick, some after a pause of several ticks.
#include <string>
#include <vector>

namespace qor::test {

struct PtyPlay {
  int status = -1;         // the program's exit status; -1 when it did not end in time
  std::string screenText;  // what the terminal shows at the end
};

// Starts `build/qor ARGS` in `dir` on an 80 x 25 pty, types `keyScript`
// (key-script notation; {wait S} waits S seconds) and waits for the end.
PtyPlay playInTerminal(const std::string& dir, const std::vector<std::string>& args,
                       const std::string& keyScript, unsigned seed, double timeout = 30);

// The bytes a terminal sends for a PC key text.
std::string terminalBytes(const std::string& key);

}  // namespace qor::test
