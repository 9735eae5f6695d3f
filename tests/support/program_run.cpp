/*
 * Starts the built program through the shell in a test's folder, waits for it to end, and loads
 * its exit status and both dumps into a ProgramRun. The field readers search the JSON text again
 * at each call through one shared helper; no parsed tree is kept. A missing field or bad cell is
 * recorded as a test failure and a fallback is returned, so the test runs on.
 */
#include "support/program_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qor::test {
namespace {

// The text after `"field": ` up to the end of its line, or npos.
size_t valueAt(const std::string& json, const std::string& field) {
  // The match needs the dump's exact spacing, one blank after the colon, and the first hit wins at
  // any depth. For `"health": 150` the key is 10 characters long, so the result is the index of
  // the 1.
  const std::string key = "\"" + field + "\": ";
  const size_t at = json.find(key);
  return at == std::string::npos ? at : at + key.size();
}

}  // namespace

std::string ProgramRun::text(int row, int col, int length) const {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(code(row, col + i));
  return s;
}

double ProgramRun::number(const std::string& field) const {
  const size_t at = valueAt(state, field);
  EXPECT_NE(at, std::string::npos) << "no field " << field << " in the state dump";
  // EXPECT_NE only records the failure, so npos must be caught here before it is used as an
  // offset.
  if (at == std::string::npos) return std::nan("");
  return std::strtod(state.c_str() + at, nullptr);
}

std::string ProgramRun::word(const std::string& field) const {
  const size_t at = valueAt(state, field);
  const bool quoted = at != std::string::npos && state[at] == '"';
  EXPECT_TRUE(quoted) << "no text field " << field << " in the state dump";
  if (!quoted) return "<missing>";
  return state.substr(at + 1, state.find('"', at + 1) - at - 1);
}

std::vector<double> ProgramRun::list(const std::string& field) const {
  const size_t at = valueAt(state, field);
  const bool isList = at != std::string::npos && state[at] == '[';
  EXPECT_TRUE(isList) << "no list field " << field << " in the state dump";
  std::vector<double> out;
  if (!isList) return out;
  // For `[1, 2]` the stream holds `1, 2`; strtod skips the blank after the comma. `[]` gives an
  // empty list without a failure.
  std::istringstream in(state.substr(at + 1, state.find(']', at) - at - 1));
  for (std::string item; std::getline(in, item, ',');)
    out.push_back(std::strtod(item.c_str(), nullptr));
  return out;
}

ProgramRun runProgram(const TempDir& dir, const std::string& args, const std::string& keys) {
  dir.write("keys.txt", keys);
  // Dumps of an earlier run in the same folder would otherwise be read as this run's result.
  std::filesystem::remove(dir.path() / "F.cells");
  std::filesystem::remove(dir.path() / "F.json");
  // The settings file is the folder's own (config/qor/qor.conf), never the
  // user's, and so are the saved games (data/qor/saves).
  const std::string cmd = "cd '" + dir.str() +
                          "' && unset DISPLAY WAYLAND_DISPLAY && XDG_CONFIG_HOME='" + dir.str() +
                          "/config' XDG_DATA_HOME='" + dir.str() +
                          "/data' '" QOR_BINARY_DIR "/qor' --frontend=headless" +
                          " --keys-file=keys.txt --screen-dump=F.cells --state-dump=F.json " +
                          args + " >out.txt 2>err.txt";
  ProgramRun run;
  const int rc = std::system(cmd.c_str());
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  run.screen = readCells(dir.path() / "F.cells");
  run.state = readFile(dir.path() / "F.json");
  return run;
}

Page readCells(const std::filesystem::path& file) {
  Page page{};
  std::istringstream in(readFile(file));
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      std::string field;
      in >> field;
      if (field.size() != 4) {
        ADD_FAILURE() << file << ": row " << r + 1 << " col " << c + 1 << " is '" << field << "'";
        return page;
      }
      const unsigned v = static_cast<unsigned>(std::stoul(field, nullptr, 16));
      // The character code comes first: 4107 becomes code 0x41 with attribute 0x07.
      page[r][c] = Cell{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
    }
  return page;
}

}  // namespace qor::test
