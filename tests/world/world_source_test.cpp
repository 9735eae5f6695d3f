// The world source format: what a source builds, what it refuses, and dumps
// that build back to the same bytes.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/world_fixture.h"
#include "world/glyphs.h"
#include "world/world_file.h"
#include "world/world_source.h"

namespace qor {
namespace {

// Checks the world source format from both sides: text parsed into a WorldFile, and a WorldFile
// written back as text. Sources are assembled from a shared blank row and blank boards, so a test
// spells out just the lines it is about. Good sources go through parseOk and have their cells
// compared, bad ones are matched on line, column and part of the message. The dump tests feed
// dumpWorldSource's text to the parser again and compare encoded bytes, and the update test edits
// a parsed world and looks for the changed and the kept lines in the rewritten text.
std::string rows(int n, const std::string& row) {
  std::string s;
  for (int i = 0; i < n; ++i) s += row + "\n";
  return s;
}

// Must stay above kBlankBoards, which is built from it: constants of one file are initialised in
// the order they are written.
const std::string kBlankRow(kBoardCols, ' ');
const std::string kBlankBoards =
    "board north\n" + rows(kBoardRows, kBlankRow) + "board south\n" + rows(kBoardRows, kBlankRow);

// A failed parse is reported but does not stop the test, so the caller goes on with whatever the
// parser left in w.
WorldFile parseOk(const std::string& src) {
  WorldFile w;
  SourceError e;
  EXPECT_TRUE(parseWorldSource(src, w, e)) << formatSourceError("src", e);
  return w;
}

TEST(WorldSource, BuiltInLegendCoversTheGamesElements) {
  const WorldFile w = decodeWorldFile(test::makeWorld({"#%&:+*!=@. aeoEOPp"}));
  // Rows and columns count from 1, so at(n) is the n-th character of the picture above: at(9) is
  // '@' and at(12) is 'a'.
  auto at = [&](int col) { return w.at(1, 1, col); };
  EXPECT_EQ(at(1), (CellRecord{kSolidWallGlyph, 7, 0, 0}));
  EXPECT_EQ(at(2), (CellRecord{kShadeWallGlyph, 6, 0, 0}));
  EXPECT_EQ(at(3), (CellRecord{6, 2, 0, 0}));
  EXPECT_EQ(at(4), (CellRecord{kBreakableGlyph, 7, 0, 0}));
  EXPECT_EQ(at(5).glyph, 3);
  EXPECT_EQ(at(6).glyph, 4);
  EXPECT_EQ(at(7).glyph, kTorchGlyph);
  EXPECT_EQ(at(8).glyph, kAmmoGlyph);
  // The last field is 1 here, the same value that the word start gives in the statements test
  // below.
  EXPECT_EQ(at(9), (CellRecord{2, 15, 0, 1}));
  EXPECT_EQ(at(11), (CellRecord{0, 0, 0, 0}));
  // Keys carry their colour in the foreground, doors in the background.
  EXPECT_EQ(at(12), (CellRecord{kKeyGlyph, 0, 0, 0}));
  // A key and its door share a number: 'e' has foreground 4 and 'E' background 4, 'o' and 'O' 14,
  // 'p' and 'P' 15.
  EXPECT_EQ(at(13), (CellRecord{kKeyGlyph, 4, 0, 0}));
  EXPECT_EQ(at(14), (CellRecord{kKeyGlyph, 14, 0, 0}));
  EXPECT_EQ(at(15).glyph, 8);
  EXPECT_EQ(at(15).bg, 4);
  EXPECT_EQ(at(16).bg, 14);
  EXPECT_EQ(at(17).bg, 15);
  EXPECT_EQ(at(18), (CellRecord{kKeyGlyph, 15, 0, 0}));
  EXPECT_EQ(w.at(2, 23, 59), (CellRecord{}));
}

TEST(WorldSource, StatementsSetHeaderFlagExitsLegendAndCells) {
  // The first north row is 3 characters and 56 blanks, which makes 59; the bar after them closes
  // the row and is not a cell. Line ends are mixed on purpose of the check: CRLF on the first two
  // board lines, LF elsewhere.
  const std::string src =
      "# a comment\n"
      "header \"AB\\x01\\\"\"   # short: padded with blanks\n"
      "flag U\n"
      "exit north open\n"
      "exit south 255\n"
      "exit east closed\n"
      "legend 'X' = 219 red lightblue\n"
      "legend '#' = '▓' yellow+blink black 7   # replaces the built-in wall\n"
      "legend Y = 0x41 !200 !99 start\n"
      "cell south 23 59 = 12 white black start\n" +
      std::string("board north\r\n") + "XY#" + std::string(56, ' ') + "|\r\n" +
      rows(22, kBlankRow) + "board south\n" + rows(kBoardRows, kBlankRow);
  const WorldFile w = parseOk(src);
  // The escapes leave four bytes, A, B, 1 and a quote, so four blanks fill the header up to eight.
  EXPECT_EQ(std::string(w.header.begin(), w.header.end()), std::string("AB\x01\"    "));
  EXPECT_EQ(w.flag, 'U');
  // The words open and closed store 1 and 0, a number is stored as it is, and the edge without a
  // statement stays 0.
  EXPECT_EQ(w.exits, (std::array<uint8_t, 4>{1, 255, 0, 0}));
  EXPECT_EQ(w.at(1, 1, 1), (CellRecord{219, 4, 9, 0}));
  // The '!' takes a raw byte, so 200 and 99 pass although plain colours end at 31 and 15.
  EXPECT_EQ(w.at(1, 1, 2), (CellRecord{0x41, 200, 99, 1}));
  // Blinking adds 16 to the foreground: yellow is 14, so yellow+blink is 30. The quoted shade
  // character becomes its code page 437 number, 178.
  EXPECT_EQ(w.at(1, 1, 3), (CellRecord{178, 30, 0, 7}));
  EXPECT_EQ(w.at(2, 23, 59), (CellRecord{12, 15, 0, 1}));
  // Without header and flag statements: "QORWORLD" and "L".
  const WorldFile d = parseOk(kBlankBoards);
  EXPECT_EQ(std::string(d.header.begin(), d.header.end()), "QORWORLD");
  EXPECT_EQ(d.flag, 'L');
}

TEST(WorldSource, BadSourcesNameLineColumnAndReason) {
  const std::string row58(58, ' ');
  const std::string row60(60, ' ');
  struct Case {
    const char* what;
    std::string src;
    int line, column;
    const char* reason;
  };
  const Case cases[] = {
      {"short row", "board north\n" + rows(4, kBlankRow) + row58 + "\n", 6, 59,
       "row 5 of the north board has 58"},
      {"long row", "board north\n" + row60 + "\n", 2, 60, "has 60 characters"},
      {"board cut off", "board north\n" + rows(20, kBlankRow), 22, 1, "ends after 20 rows"},
      {"next board too early", "board north\n" + rows(3, kBlankRow) + "board south\n", 5, 12,
       "row 4 of the north"},
      {"unknown character",
       "board north\n" + rows(2, kBlankRow) + "   Z" + std::string(55, ' ') + "\n" +
           rows(20, kBlankRow) + "board south\n" + rows(kBoardRows, kBlankRow),
       4, 4, "'Z' (U+005A) (row 3, column 4 of the north board) is not in the legend"},
      {"foreground above 31", "legend x = 219 32 0\n", 1, 16,
       "foreground colour 32 is out of range 0..31"},
      {"background above 15", "\nlegend x = 219 3 16\n", 2, 18,
       "background colour 16 is out of range 0..15"},
      {"unknown colour", "legend x = 219 pink 0\n", 1, 16, "unknown foreground colour 'pink'"},
      {"blinking background", "legend x = 219 red red+blink\n", 1, 20, "cannot blink"},
      {"glyph above 255", "legend x = 256 red black\n", 1, 12, "glyph 256 is out of range"},
      {"raw byte above 255", "legend x = 1 !256 black\n", 1, 14, "raw foreground byte"},
      {"missing background", "legend x = 1 red\n", 1, 17, "missing the background colour"},
      {"bare hash", "legend # = 1 red black\n", 1, 8, "missing the character"},
      {"legend twice", "legend x = 1 red black\nlegend x = 2 red black\n", 2, 8,
       "already in the legend (line 1)"},
      {"unknown statement", "  wall 3\n", 1, 3, "unknown statement 'wall'"},
      {"header too long", "header \"123456789\"\n", 1, 8, "9 bytes long"},
      {"header not cp437", "header \"€\"\n", 1, 8, "no code page 437 glyph"},
      {"bad exit", "exit up open\n", 1, 6, "an edge is north"},
      {"exit above 255", "exit north 300\n", 1, 12, "out of range 0..255"},
      {"cell row", "cell north 24 1 = 1 red black\n", 1, 12, "a row is 1..23"},
      {"unclosed quote", "header \"abc\n", 1, 8, "not closed"},
      {"bad escape", "header \"\\q\"\n", 1, 9, "unknown escape"},
      {"no south board", "board north\n" + rows(kBoardRows, kBlankRow), 25, 1,
       "has no south board"},
      {"board twice", "board north\n" + rows(kBoardRows, kBlankRow) + "board 1\n", 25, 7,
       "given twice"},
      {"invalid utf-8", "flag L\nlegend 'x\xFF' = 1 2 3\n", 2, 10, "not valid UTF-8"},
      // An editor's tab for eight blanks: said where it is.
      {"tab in a row",
       "board north\n" + rows(2, kBlankRow) + "  #\t#" + std::string(48, ' ') + "\n", 4, 4,
       "row 3 of the north board has a tab at column 4; a board row is 59 characters"},
      {"tab as a cell",
       "board north\n\t" + std::string(58, ' ') + "\n" + rows(22, kBlankRow) + "board south\n" +
           rows(kBoardRows, kBlankRow),
       2, 1, "a tab (U+0009) (row 1, column 1 of the north board) is not in the legend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorldFile w;
    SourceError e;
    // Ends the whole test when a bad source parses, since e would then hold nothing worth
    // comparing.
    ASSERT_FALSE(parseWorldSource(c.src, w, e));
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.column, c.column);
    // The reason is just a fragment of the message, so the wording around it may change without
    // breaking the case.
    EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
  }
  SourceError e{4, 7, "the character 'Z' is not in the legend"};
  EXPECT_EQ(formatSourceError("w.world", e), "w.world:4:7: the character 'Z' is not in the legend");
}

TEST(WorldSource, CellStatementReplacesAnyGridCharacter) {
  // The source gives '~' no legend entry. The cell statement still decides the cell, although it
  // comes before the board.
  std::string src = "cell north 1 1 = 5 green black\nboard north\n~" + std::string(58, ' ') + "\n" +
                    rows(22, kBlankRow) + "board south\n" + rows(kBoardRows, kBlankRow);
  EXPECT_EQ(parseOk(src).at(1, 1, 1), (CellRecord{5, 2, 0, 0}));
}

// Any bytes, dumped and built again, give the 10869 zero-extended bytes.
TEST(WorldSource, DumpBuildsBackToTheSameBytes) {
  // A fixed seed gives the same worlds on every run, so a failure can be repeated.
  std::mt19937 rng(20261222);
  // An ASSERT in here leaves just this lambda, which has to return void for it; the loop below
  // goes on with the next world.
  auto check = [](const std::string& bytes, const char* what) {
    const WorldFile w = decodeWorldFile(bytes);
    const std::string src = dumpWorldSource(w);
    WorldFile back;
    SourceError e;
    ASSERT_TRUE(parseWorldSource(src, back, e)) << what << ": " << formatSourceError("dump", e);
    // Bytes past the record size are dropped and a short input is filled with zeros. The size adds
    // up as 2 boards of 23 rows of 59 cells at 4 bytes, 10856, plus 8 header bytes, the flag and 4
    // exits: 10869.
    std::string expected = bytes.substr(0, std::min(bytes.size(), kWorldFileSize));
    expected.resize(kWorldFileSize, '\0');
    ASSERT_EQ(encodeWorldFile(back), expected) << what;
  };
  check("", "empty");
  for (int n = 0; n < 40; ++n) {
    // Fully random bytes of random lengths, past the record size too.
    std::string bytes(rng() % (kWorldFileSize + 300), '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    check(bytes, "random");
    // Few distinct looks: everything goes through the legend.
    std::string few(kWorldFileSize, '\0');
    // A byte is non-zero about one time in four and never above 3, so four-byte cells have at most
    // 256 looks and many repeat.
    for (size_t i = 0; i < few.size(); ++i)
      few[i] = static_cast<char>(rng() % 3 == 0 ? rng() % 4 : 0);
    check(few, "few looks");
  }
}

TEST(WorldSource, DumpUsesBuiltInCharactersAndStaysReadable) {
  // The 'X' entry is in neither picture, and the encoded bytes hold cells, not letters, so the
  // dump has no reason to write it.
  const std::string bytes = test::makeWorld(
      {"@  ###  +*!=", "aAbB"}, {"##"}, {.north = 1, .east = 2}, {"legend 'X' = 219 red black"});
  const std::string src = dumpWorldSource(decodeWorldFile(bytes));
  // Exit value 1 has a word, open; 2 has none and comes out as a number.
  EXPECT_NE(src.find("exit north open\n"), std::string::npos);
  EXPECT_NE(src.find("exit east 2\n"), std::string::npos);
  // The 12 characters drawn and 47 blanks make the 59 of a row, with the closing bar after them.
  EXPECT_NE(src.find("@  ###  +*!=" + std::string(47, ' ') + "|\n"), std::string::npos) << src;
  EXPECT_EQ(src.find("legend"), std::string::npos) << "no legend entry is needed";
  EXPECT_EQ(src.find("cell "), std::string::npos);
}

// A byte-order mark before the first statement is no character.
TEST(WorldSource, AByteOrderMarkIsTaken) {
  const WorldFile w = parseOk("\xEF\xBB\xBFheader \"BOM\"\n" + kBlankBoards);
  EXPECT_EQ(std::string(w.header.begin(), w.header.begin() + 3), "BOM");
}

// An author's source, rewritten for a changed world: what did not change
// stays as written, comments and blank lines and legend letters included.
TEST(WorldSource, UpdateKeepsWhatDidNotChange) {
  const std::string row1 = "#@  ~" + std::string(54, ' ') + "|";
  const std::string source =
      "\xEF\xBB\xBF# My maze, by hand\r\n"
      "\r\n"
      "exit south open   # down to the cellar\r\n"
      "legend '~' = 178 cyan black   # water\r\n"
      "cell north 5 5 = 12 white black   # a clear code, on purpose\r\n"
      "board north\r\n" +
      row1 + "\r\n";
  // Rows 2 to 23 follow the hand-written first one. Every line ends in CRLF, which the rewrite has
  // to keep.
  std::string src = source;
  for (int r = 2; r <= 23; ++r) src += std::string(59, ' ') + "|\r\n";
  src += "board south\r\n";
  for (int r = 1; r <= 23; ++r) src += std::string(59, ' ') + "|\r\n";
  src += "# the end\r\n";
  const WorldFile w = parseOk(src);
  EXPECT_EQ(updateWorldSource(src, w), src) << "nothing changed: byte for byte";

  struct Case {
    const char* what;
    std::function<void(WorldFile&)> change;
    std::vector<std::string> lines;  // that the rewritten source holds
  };
  // The first three cases change column 3 of row 1, a blank between '@' and '~'. The expected
  // lines keep their '\r' but not the '\n', which the search below adds.
  const Case cases[] = {
      {"a look of the legend takes its letter",
       [](WorldFile& x) {
         x.at(1, 1, 3) = CellRecord{178, 3, 0, 0};
       },
       {"#@~ ~" + std::string(54, ' ') + "|\r"}},
      {"a built-in look its character",
       [](WorldFile& x) {
         x.at(1, 1, 3) = CellRecord{kHeartGlyph, 12, 0, 0};
       },
       {"#@+ ~" + std::string(54, ' ') + "|\r"}},
      {"a new look a legend entry after the source's own",
       [](WorldFile& x) {
         x.at(1, 1, 3) = CellRecord{186, 14, 0, 0};
       },
       {"legend '~' = 178 cyan black   # water\r", "legend '\u2551' = 186 yellow black\r",
        "#@\u2551 ~" + std::string(54, ' ') + "|\r"}},
      {"a cell statement its value, its comment kept",
       [](WorldFile& x) {
         // Row 5, column 5 belongs to a cell statement, so the new value goes there and not into
         // the board row, though '*' has this glyph in the built-in legend.
         x.at(1, 5, 5) = CellRecord{kGemGlyph, 11, 0, 0};
       },
       {"cell north 5 5 = 4 lightcyan black   # a clear code, on purpose\r"}},
      {"an exit its line, its comment kept",
       [](WorldFile& x) { x.exits[kSouth] = 0; },
       {"exit south closed   # down to the cellar\r"}},
      {"an exit not given a new line",
       [](WorldFile& x) { x.exits[kEast] = 1; },
       {"exit east open\r", "board north\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the parsed world and the unchanged source, so no edit carries over
    // into the next.
    WorldFile changed = w;
    c.change(changed);
    const std::string out = updateWorldSource(src, changed);
    // The text checks alone would miss a rewrite that looks right but builds another world.
    EXPECT_TRUE(parseOk(out) == changed);
    for (const char* kept :
         {"\xEF\xBB\xBF# My maze, by hand\r\n\r\n", "# water\r\n", "# the end\r\n", "legend '~'"})
      EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
    // Newlines on both sides make this a match of a whole line, so a leftover or missing comment
    // at its end fails too.
    for (const std::string& line : c.lines)
      EXPECT_NE(out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << out;
  }
}

}  // namespace
}  // namespace qor
