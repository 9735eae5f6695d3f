#pragma once
// World files for tests, written as a few lines of text with the built-in
// legend of the world source format (docs/world-format.md): ' ' empty,
// '#' '%' '&' walls 219/178/6, ':' breakable 177, '+' heart, '*' gem,
// '!' torch, '=' ammunition, '@' start cell, 'a'..'p' keys and 'A'..'P'
// doors of colours 0..15, '.' a floor dot.
//
//   std::string bytes = makeWorld({"@  +", "####"}, {}, {.south = 1});
//   TempDir dir;                                  // support/temp_dir.h
//   auto path = dir.write("TEST.QOR", bytes);
#include <string>
#include <vector>

namespace qor::test {

struct Exits {
  int north = 0;
  int south = 0;
  int east = 0;
  int west = 0;
};

// The 10869 bytes of a world. Rows may be shorter than 59 characters and
// boards shorter than 23 rows: the rest is empty cells (all zero). `extra`
// holds more source lines, e.g. "legend 'X' = 219 red black" or
// "cell south 23 59 = 2 white black start". Throws std::runtime_error with
// the parser's message on a bad source.
std::string makeWorld(const std::vector<std::string>& north,
                      const std::vector<std::string>& south = {}, Exits exits = {},
                      const std::vector<std::string>& extra = {});

}  // namespace qor::test
