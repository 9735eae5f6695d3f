// show: the game itself draws the board on a headless console, and the
// visible page is printed as text, as ANSI colours or as an HTML page.
#include <cstdio>
#include <string>

#include "console/cp437.h"
#include "frontend/app/world_sources.h"
#include "frontend/host/headless/headless_host.h"
#include "frontend/media/dumps.h"
#include "play/play.h"
#include "shell/shell.h"
#include "tool.h"
#include "world/game.h"
#include "world/rules.h"
#include "world/world.h"

namespace qor::tool {

namespace {

// The PC's sixteen text colours.
constexpr const char* kRgb[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                  "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                  "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
// PC colour order (blue is 1, red 4) to the terminal's (red is 1, blue 4).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string ansiPage(const Page& page) {
  std::string out;
  for (const auto& row : page) {
    int last = -1;
    for (const Cell& c : row) {
      if (c.attr != last) {
        const int fg = c.attr & 15, bg = (c.attr >> 4) & 7;
        out += "\x1b[0;";
        if (c.attr & 0x80) out += "5;";
        out += std::to_string((fg & 8 ? 90 : 30) + kAnsiOrder[fg & 7]) + ";" +
               std::to_string(40 + kAnsiOrder[bg]) + "m";
        last = c.attr;
      }
      out += cp437ToUtf8(c.ch);
    }
    out += "\x1b[0m\n";
  }
  return out;
}

std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string htmlPage(const Page& page, const std::string& title) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      htmlEscape(title) +
      "</title>\n<style>\n"
      "body { background: #222; margin: 2em; }\n"
      "pre.screen { display: inline-block; margin: 0; padding: 0; background: #000;\n"
      "  font-family: \"DejaVu Sans Mono\", Consolas, monospace; font-size: 16px; line-height: "
      "1.15; }\n"
      ".k { animation: qorblink 1s steps(1) infinite; }\n"
      "@keyframes qorblink { 50% { color: transparent; } }\n";
  for (int i = 0; i < 16; ++i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, ".f%X { color: %s; }\n", i, kRgb[i]);
    out += buf;
    if (i < 8) {
      std::snprintf(buf, sizeof buf, ".b%X { background: %s; }\n", i, kRgb[i]);
      out += buf;
    }
  }
  out += "</style>\n</head>\n<body>\n<pre class=\"screen\">";
  for (const auto& row : page) {
    int last = -1;
    for (const Cell& c : row) {
      if (c.attr != last) {
        if (last >= 0) out += "</span>";
        char buf[48];
        std::snprintf(buf, sizeof buf, "<span class=\"f%X b%X%s\">", c.attr & 15, (c.attr >> 4) & 7,
                      (c.attr & 0x80) ? " k" : "");
        out += buf;
        last = c.attr;
      }
      out += htmlEscape(cp437ToUtf8(c.ch));
    }
    out += "</span>\n";
  }
  out += "</pre>\n</body>\n</html>\n";
  return out;
}

}  // namespace

bool showWorld(const std::string& path, const WorldFile& world, int board, ShowFormat format,
               std::string& out, std::string& error) {
  HeadlessHost headless(12 * 3600.0, KeyScript{});
  // The game opens the world and loads it on its first draw, as in play.
  MemoryWorldHost host(headless, encodeWorldFile(world));
  Game g(host);
  GameState& s = g.state;
  setInitialState(s);  // the state play begins with
  try {
    g.console.openWorldFile(path);
    // The first draw is always the north board (it loads the world); the
    // south board is drawn as after a crossing.
    redrawBoard(g);
    if (board == 2) {
      s.boardNumber = 2;
      s.boardDrawn = 0;
      int sr = 0, sc = 0;
      if (rules::winningStartCell([&](int r, int c) { return world.at(2, r, c).marker; }, sr, sc)) {
        redrawBoard(g);
      } else {
        // Nobody stands on a board without a start cell until a crossing
        // brings the player: the board and the sidebar alone.
        s.drawCursor = boardBase(s.boardNumber);
        drawBoardScreen(g);
        refreshStatus(g);
      }
    }
  } catch (const ProgramExit&) {
    error = "the game ended while drawing the board";
    return false;
  } catch (const ScriptEnded&) {
    // An error report waits for a key: show it, as the game would.
  }
  g.console.closeWorldFile();
  const Page& page = g.console.screen().visible();
  switch (format) {
    case ShowFormat::kText:
      out = screenText(page);
      break;
    case ShowFormat::kAnsi:
      out = ansiPage(page);
      break;
    case ShowFormat::kHtml:
      out = htmlPage(page, "QOR world " + path + (board == 2 ? ", south board" : ", north board"));
      break;
  }
  return true;
}

}  // namespace qor::tool
