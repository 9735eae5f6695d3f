#pragma once
// Checks the tests share: the text of the screen, a run that must end in
// the error report, bytes written in hex.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "support/headless_game.h"
#include "support/temp_dir.h"

namespace qor::test {

// The text of one row of the visible page.
inline std::string screenRow(const Console& c, int row) {
  std::string s;
  for (const Cell& cell : c.screen().visible()[static_cast<size_t>(row - 1)])
    s += static_cast<char>(cell.ch);
  return s;
}

inline std::string screenText(const Console& c) {
  std::string s;
  for (int r = 1; r <= kRows; ++r) s += screenRow(c, r) + "\n";
  return s;
}

// Runs `f`, which must end the program through the error report.
inline void expectFatal(Game& g, const std::function<void()>& f, const std::string& message) {
  bool ended = false;
  try {
    f();
  } catch (const ProgramExit&) {
    ended = true;
  } catch (const ScriptEnded&) {
    ended = true;
  }
  ASSERT_TRUE(ended) << "the program went on";
  EXPECT_TRUE(g.console.inErrorReportWait());
  EXPECT_NE(screenText(g.console).find(message), std::string::npos) << screenText(g.console);
}

// "9C 50 B4" -> the bytes.
inline std::string hexBytes(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

}  // namespace qor::test
