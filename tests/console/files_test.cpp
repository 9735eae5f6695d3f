// Files with DOS's rules on the real file system: the listing, opening the
// world file, reading bytes, the command tail.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "console/console.h"
#include "frontend/host/headless/headless_host.h"
#include "support/temp_dir.h"

namespace qor {
namespace {

using test::ScopedCwd;
using test::TempDir;

struct FilesTest : ::testing::Test {
  TempDir dir;
  HeadlessHost host{0, KeyScript{{}, 5}};
  Console c{host};

  std::string rowText(int r) {
    std::string s;
    for (int col = 1; col <= 80; ++col) s += static_cast<char>(c.screen().at(0, r, col).ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(FilesTest, ListingShowsEntriesInEighteenColumnFieldsAndFreeSpace) {
  dir.write("b.qor", "x");
  dir.write("LONGERNAME.QOR", "x");
  dir.write("Z.txt", "x");
  dir.write("E.QOR/inner", "x");  // a folder that matches
  for (const char* n : {"C1.QOR", "C2.QOR", "C3.QOR"}) dir.write(n, "");
  ScopedCwd cwd(dir.path());
  c.listFiles("*.QOR");
  EXPECT_EQ(rowText(1), dir.str());
  // Sorted by name: b, C1, C2, C3 on the first row; E, LONGERNAME on the next.
  EXPECT_EQ(rowText(2), "b       .qor      C1      .QOR      C2      .QOR      C3      .QOR");
  EXPECT_EQ(rowText(3), "E       .QOR<DIR> LONGERNAME.QOR");
  const std::string freeLine = rowText(4);
  EXPECT_EQ(freeLine.front(), ' ');
  EXPECT_NE(freeLine.find(" Bytes free"), std::string::npos);
  EXPECT_EQ(c.screen().cursorRow, 5);
}

TEST_F(FilesTest, ListingWithoutAMatchSaysFileNotFoundAndGoesOn) {
  dir.write("A.QOR", "");
  ScopedCwd cwd(dir.path());
  c.listFiles("*.MID");
  EXPECT_EQ(rowText(1), dir.str());
  EXPECT_EQ(rowText(2), "File not found");
  EXPECT_NE(rowText(3).find("Bytes free"), std::string::npos);
  EXPECT_FALSE(c.inErrorReportWait());
}

TEST_F(FilesTest, NameWithoutExtensionGetsFourBlanks) {
  dir.write("README", "");
  ScopedCwd cwd(dir.path());
  c.listFiles("*");
  EXPECT_EQ(rowText(2), "README");
  EXPECT_EQ(c.screen().at(0, 2, 18).ch, ' ');
}

TEST_F(FilesTest, OpeningMatchesNamesIgnoringCaseAndNeverWrites) {
  dir.write("worlds/demo.qor", "ABCDEFGHIJKLM");
  ::chmod((dir.path() / "worlds/demo.qor").c_str(), 0444);  // a world the player may not write
  ScopedCwd cwd(dir.path());
  c.openWorldFile("WORLDS\\DEMO.QOR");
  EXPECT_EQ(c.readBytes(1, 3), "ABC");
  EXPECT_EQ(c.readBytes(12, 4), std::string("LM\0\0", 4));  // past the end reads zeros
  EXPECT_EQ(dir.read("worlds/demo.qor"), "ABCDEFGHIJKLM");
}

TEST_F(FilesTest, AMissingWorldFileIsCreatedEmpty) {
  ScopedCwd cwd(dir.path());
  c.openWorldFile("NEW.QOR");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "NEW.QOR"));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "NEW.QOR"), 0u);
  EXPECT_EQ(c.readBytes(1, 2), std::string(2, '\0'));
}

TEST_F(FilesTest, FileErrorsEndTheRunWithTheirNumbers) {
  struct Case {
    const char* name;
    const char* message;
  };
  ScopedCwd cwd(dir.path());
  dir.write("ADIR.QOR/x", "");
  // Files that are not regular files are refused at once: the open of a
  // FIFO without a writer would otherwise wait for good.
  ASSERT_EQ(::mkfifo("FIFO.QOR", 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", "SOCK.QOR");
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const Case cases[] = {
      {"NOPE/A.QOR", "Path not found"},
      {".QOR", "Bad file name"},
      {"A*.QOR", "Bad file name"},
      {"ADIR.QOR", "Path/File access error"},
      {"FIFO.QOR", "Path/File access error"},
      {"SOCK.QOR", "Path/File access error"},
      {"/dev/zero", "Path/File access error"},
      {"/dev/null", "Path/File access error"},
  };
  for (const Case& k : cases) {
    HeadlessHost h{0, KeyScript{{{1, "x"}}, 0}};
    Console con{h};
    EXPECT_THROW(con.openWorldFile(k.name), ProgramExit) << k.name;
    std::string r2;
    for (int col = 1; col <= 80; ++col) r2 += static_cast<char>(con.screen().at(0, 2, col).ch);
    EXPECT_EQ(r2.rfind(std::string(k.message) + " in module", 0), 0u) << k.name << ": " << r2;
  }
  ::close(sock);
}

TEST_F(FilesTest, ListingShowsControlCodesInNamesAsGlyphs) {
  // Names no DOS name could hold: a form feed, a line feed, a bell, an
  // escape. Each shows its glyph in its place; nothing is cleared, broken
  // or rung.
  dir.write("A\fB.QOR", "");
  dir.write("C\nD.QOR", "");
  dir.write("E\aF.QOR", "");
  dir.write("G\x1b[2J.QOR", "");
  ScopedCwd cwd(dir.path());
  c.listFiles("*.QOR");
  EXPECT_EQ(rowText(1), dir.str());
  EXPECT_EQ(rowText(2), "A\fB     .QOR      C\nD     .QOR      E\aF     .QOR      G\x1b[2J   .QOR");
  EXPECT_EQ(c.bells(), 0);
  EXPECT_NE(rowText(3).find("Bytes free"), std::string::npos);
}

TEST_F(FilesTest, ReadBytesBeforeTheFirstPositionIsBadRecordNumber) {
  dir.write("A.QOR", "x");
  ScopedCwd cwd(dir.path());
  HeadlessHost h{0, KeyScript{{{1, "x"}}, 0}};
  Console one{h};
  one.openWorldFile("A.QOR");
  EXPECT_THROW(one.readBytes(0, 1), ProgramExit);
  std::string r2;
  for (int col = 1; col <= 17; ++col) r2 += static_cast<char>(one.screen().at(0, 2, col).ch);
  EXPECT_EQ(r2, "Bad record number");
}

TEST(CommandTail, UpperCasedAfterLeadingBlanksWithTrailingBlanksKept) {
  HeadlessHost host(0, KeyScript{});
  EXPECT_EQ(Console(host, {" demo.qor"}).commandTail(), "DEMO.QOR");
  EXPECT_EQ(Console(host, {"a", "b c "}).commandTail(), "A B C ");
  EXPECT_EQ(Console(host, {}).commandTail(), "");
  EXPECT_EQ(Console(host, {"wörld"}).commandTail(), "W\xC3\xB6RLD");
}

}  // namespace
}  // namespace qor
