#pragma once
// Shared pieces of the music tests: a game on a headless host, temporary
// folders, screen text and the error report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "frontend/headless_host.h"
#include "frontend/key_script.h"
#include "world/game.h"

namespace qor::test {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor-music-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    const auto p = path / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

// A game on a headless host that types `script` (noon, keys 0.1 s apart).
struct TestGame {
  std::unique_ptr<HeadlessHost> host;
  std::unique_ptr<Game> game;
  explicit TestGame(const std::string& script = "") {
    std::string error;
    auto parsed = parseKeyScript(script, error);
    if (!parsed) throw std::runtime_error(error);
    host = std::make_unique<HeadlessHost>(12 * 3600.0, std::move(*parsed));
    game = std::make_unique<Game>(*host);
  }
  Game& operator*() { return *game; }
  Game* operator->() { return game.get(); }
};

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
