// qor-world, run as a program on real files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "support/temp_dir.h"
#include "support/world_fixture.h"
#include "world/world_file.h"

namespace qor {
namespace {

using test::makeWorld;
using test::readFile;
using test::TempDir;

const std::string kTool = std::string(QOR_BINARY_DIR) + "/qor-world";
const std::string kDemo = std::string(QOR_BINARY_DIR) + "/worlds/DEMO.QOR";

struct ToolRun {
  int status = -1;
  std::string out, err;
};

std::string quote(const std::string& s) { return "'" + s + "'"; }

ToolRun tool(const TempDir& dir, const std::string& args) {
  const std::string errPath = (dir.path() / "stderr.txt").string();
  const std::string cmd = quote(kTool) + " " + args + " 2>" + quote(errPath);
  ToolRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = readFile(errPath);
  return r;
}

// dump, then build: the bytes of the file, zero-extended to 10869.
void expectRoundTrip(const TempDir& dir, const std::string& path) {
  const ToolRun d = tool(dir, "dump " + quote(path));
  ASSERT_EQ(d.status, 0) << d.err;
  const auto src = dir.write("round.world", d.out);
  const std::string back = (dir.path() / "BACK.QOR").string();
  const ToolRun b = tool(dir, "build " + quote(src.string()) + " -o " + quote(back));
  ASSERT_EQ(b.status, 0) << b.err;
  std::string expected = readFile(path).substr(0, kWorldFileSize);
  expected.resize(kWorldFileSize, '\0');
  EXPECT_EQ(readFile(back), expected) << path;
}

TEST(WorldTool, DemoWorldRoundTripsAndChecksClean) {
  TempDir dir;
  ASSERT_EQ(readFile(kDemo).size(), kWorldFileSize);
  expectRoundTrip(dir, kDemo);
  const ToolRun c = tool(dir, "check " + quote(kDemo));
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_NE(c.out.find("Findings: 0 errors"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("North board:\n  Start cell: row"), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("Start cell: none"), std::string::npos) << c.out;
}

TEST(WorldTool, RandomFilesOfRandomLengthsRoundTrip) {
  std::mt19937 rng(4);
  TempDir dir;
  for (size_t len : {size_t{0}, size_t{13}, size_t{5000}, kWorldFileSize, kWorldFileSize + 77,
                     static_cast<size_t>(rng() % kWorldFileSize)}) {
    std::string bytes(len, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    expectRoundTrip(dir, dir.write("R.QOR", bytes).string());
  }
}

TEST(WorldTool, BuildRefusesABadSourceWithItsPlace) {
  TempDir dir;
  const auto src = dir.write("bad.world", "exit north open\nlegend x = 219 40 black\n");
  const std::string out = (dir.path() / "OUT.QOR").string();
  const ToolRun r = tool(dir, "build " + quote(src.string()) + " -o " + quote(out));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(src.string() + ":2:16: foreground colour 40 is out of range 0..31"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::ifstream(out).good()) << "nothing is written for a bad source";
  EXPECT_EQ(tool(dir, "build " + quote(src.string())).status, 2);
  EXPECT_EQ(tool(dir, "frobnicate").status, 2);
  EXPECT_EQ(tool(dir, "dump " + quote((dir.path() / "NONE.QOR").string())).status, 1);
}

// build's output that is its source (by name, by another path, through a
// link) is refused before anything is written: the source stays.
TEST(WorldTool, BuildNeverWritesOverItsSource) {
  TempDir dir;
  const std::string source = tool(dir, "dump " + quote(kDemo)).out;
  const auto src = dir.write("my.world", source);
  std::filesystem::create_symlink("my.world", dir.path() / "link.QOR");
  for (const std::string& out :
       {src.string(), dir.str() + "/./my.world", dir.str() + "/link.QOR"}) {
    const ToolRun r = tool(dir, "build " + quote(src.string()) + " -o " + quote(out));
    EXPECT_EQ(r.status, 2) << out;
    EXPECT_NE(r.err.find("an output never overwrites an input"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(src), source) << out;
  }
}

TEST(WorldTool, CheckReportsStartCellsKeysDoorsAndControlCodes) {
  TempDir dir;
  // No start cell on the north board; two on the south board; slot 5 has
  // two doors (red and light red) but one key; a tab and a clear code.
  const std::string bytes =
      makeWorld({"  E  M  e"}, {"@", "", "    @"}, {.south = 3},
                {"cell north 2 57 = 9 white black", "cell south 5 5 = 12 white black"});
  const ToolRun r = tool(dir, "check " + quote(dir.write("C.QOR", bytes).string()));
  EXPECT_EQ(r.status, 1);
  for (const char* want : {
           "Exits (both boards): north closed, south open (3), east closed, west closed",
           "North board:\n  Start cell: none",
           "Start cells: 2 (row 1, column 1; row 3, column 5); the last one, row 3, column 5, wins",
           "Slot 5 (light red): 1 key, 2 doors",
           "error: north board, row 1, column 6: this door stays locked: no key of slot 5 (light "
           "red) is left for it",
           "warning: north board: the north board has no start cell",
           "warning: north board, row 2, column 57: code 9 blanks columns 57 to 64 of this row "
           "when the player leaves it (sidebar columns 60 to 64 included)",
           "warning: south board, row 5, column 5: code 12 clears the screen",
       })
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  const ToolRun j = tool(dir, "check --format=json " + quote((dir.path() / "C.QOR").string()));
  EXPECT_EQ(j.status, 1);
  EXPECT_NE(j.out.find("{\"severity\": \"error\", \"board\": \"north\", \"row\": 1, \"column\": 6, "
                       "\"message\": \"this door stays locked"),
            std::string::npos)
      << j.out;
  // Warnings alone do not fail the check.
  const ToolRun s = tool(dir, "check " + quote(dir.write("S.QOR", "QORWORLDL").string()));
  EXPECT_EQ(s.status, 0) << s.out;
  EXPECT_NE(s.out.find("Size: 9 bytes (shorter than 10869: the missing 10860 bytes load as zeros)"),
            std::string::npos)
      << s.out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Column `col` (1-based) of a UTF-8 line, `n` characters.
std::string columns(const std::string& line, int col, int n) {
  std::string out;
  int c = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++c;
    if (c >= col && c < col + n) out += line[i];
  }
  return out;
}

TEST(WorldTool, CommandLineTheGnuWay) {
  TempDir dir;
  ToolRun r = tool(dir, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("qor-world ", 0), 0u) << r.out;
  r = tool(dir, "-h");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: qor-world build", 0), 0u) << r.out;
  // Options before the command, and "--board=2" or "--board 2" alike.
  const std::string south = tool(dir, "show " + quote(kDemo) + " --board 2").out;
  EXPECT_EQ(tool(dir, "--board=2 show " + quote(kDemo)).out, south);
  EXPECT_NE(tool(dir, "show " + quote(kDemo)).out, south);
  for (const char* bad : {"--nope dump x", "show --board=3 x", "dump --board 2 x", "build x -o"}) {
    r = tool(dir, bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// The web page's link: the page, "#world=", the file gzipped in base64url
// (no padding); base64 and gzip of coreutils give the bytes back.
TEST(WorldTool, ShareMakesALinkThatGivesTheFileBack) {
  TempDir dir;
  const std::string page = "http://127.0.0.1:8000/index.html";
  const ToolRun r = tool(dir, "share " + quote(kDemo) + " " + quote(page));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string prefix = page + "#world=";
  ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
  std::string code = r.out.substr(prefix.size());
  ASSERT_EQ(code.back(), '\n');
  code.pop_back();
  EXPECT_EQ(
      code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  EXPECT_LT(code.size(), 1500u);  // the demo world in a link of a mail's length
  for (char& c : code) c = c == '-' ? '+' : c == '_' ? '/' : c;
  code.append((4 - code.size() % 4) % 4, '=');
  dir.write("link.txt", code);
  const std::string back = (dir.path() / "BACK.QOR").string();
  ASSERT_EQ(std::system(("base64 -d " + quote((dir.path() / "link.txt").string()) +
                         " | gzip -dc >" + quote(back))
                            .c_str()),
            0);
  EXPECT_EQ(readFile(back), readFile(kDemo));

  // Without a page, the part after it alone; no file, or one too large to
  // be a world, is refused with the reason.
  EXPECT_EQ(tool(dir, "share " + quote(kDemo)).out.rfind("#world=", 0), 0u);
  dir.write("BIG.QOR", std::string(70000, 'x'));
  for (const std::string& name : {std::string("NONE.QOR"), std::string("BIG.QOR")}) {
    const ToolRun bad = tool(dir, "share " + quote((dir.path() / name).string()));
    EXPECT_EQ(bad.status, 1) << name;
    EXPECT_TRUE(bad.out.empty()) << name;
    EXPECT_NE(bad.err.find(name), std::string::npos) << bad.err;
  }
  EXPECT_EQ(tool(dir, "share").status, 2);
}

// share --page: the one-file web page with the world written into its
// empty block, under the name the game is given; whatever is not such a
// page, or would overwrite an input, is refused with the reason. (The
// page's own test plays what it writes.)
TEST(WorldTool, SharePageWritesTheWorldIntoTheOneFilePage) {
  TempDir dir;
  const std::string block =
      R"(<script type="application/octet-stream" id="qor-world" data-name="">)";
  const auto single = dir.write("qor.html", "<html>" + block + "</script><p>the page</p></html>");
  // qor-world in the test's folder with QOR_WEB_PAGE=`singlePage`: its
  // status, and its standard error in `err`.
  const auto run = [&dir](const std::string& singlePage, const std::string& args,
                          std::string& err) {
    const std::string errPath = (dir.path() / "err.txt").string();
    const int st = std::system(("cd " + quote(dir.path().string()) +
                                " && env QOR_WEB_PAGE=" + quote(singlePage) + " " + quote(kTool) +
                                " " + args + " 2>" + quote(errPath) + " >/dev/null")
                                   .c_str());
    err = readFile(errPath);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  const auto world = dir.write("my hearts.QOR", readFile(kDemo));
  const std::string out = (dir.path() / "out.html").string();
  const std::string share = "share --page " + quote(world.string());
  std::string err;
  ASSERT_EQ(run(single.string(), share + " -o " + quote(out), err), 0) << err;
  const std::string page = readFile(out);
  const std::string written = R"(id="qor-world" data-name="MYHEARTS.QOR">)";
  const size_t at = page.find(written);
  ASSERT_NE(at, std::string::npos) << page.substr(0, 200);
  EXPECT_EQ(page.substr(page.find("</script>")), "</script><p>the page</p></html>");
  EXPECT_EQ(page.find("</script>") - at - written.size(), (readFile(kDemo).size() * 4 + 2) / 3);
  // Without -o: NAME.html in the current folder.
  ASSERT_EQ(run(single.string(), share, err), 0) << err;
  EXPECT_NE(readFile((dir.path() / "my hearts.html").string()).find(written), std::string::npos);

  const auto worldPage = dir.write("world.html", page);
  const auto plain = dir.write("plain.html", "<html></html>");
  dir.write("BIG.QOR", std::string(70000, 'x'));
  struct Case {
    std::string page, args, says;
    int status;
  } cases[] = {
      {single.string(), share + " -o " + quote(world.string()), "never overwrites", 2},
      {single.string(), share + " -o " + quote(single.string()), "never overwrites", 2},
      {plain.string(), share, "not the web page as one file", 1},
      {worldPage.string(), share, "has a world written in already", 1},
      {(dir.path() / "none.html").string(), share, "make web-single", 1},
      {single.string(), "share --page BIG.QOR", "70000 bytes", 1},
      {single.string(), "dump --page " + quote(world.string()), "--page belongs to share", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.page, c.args, err), c.status) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
  }
}

TEST(WorldTool, ShowDrawsTheBoardWithTheSidebar) {
  TempDir dir;
  const std::string bytes = makeWorld({"#:+", "", "  @"}, {"", "*", "", "", "       @"});
  const std::string path = dir.write("V.QOR", bytes).string();
  const ToolRun t = tool(dir, "show " + quote(path));
  ASSERT_EQ(t.status, 0) << t.err;
  const auto north = lines(t.out);
  ASSERT_GE(north.size(), 23u);
  EXPECT_EQ(columns(north[0], 1, 3), "█▒♥");
  EXPECT_EQ(columns(north[2], 3, 1), "☻");
  EXPECT_EQ(columns(north[6], 65, 12), "Health: 100 ");
  EXPECT_EQ(columns(north[1], 60, 21), "         QOR         ");

  const ToolRun s = tool(dir, "show " + quote(path) + " --board 2");
  ASSERT_EQ(s.status, 0) << s.err;
  const auto south = lines(s.out);
  EXPECT_EQ(columns(south[1], 1, 1), "♦");
  EXPECT_EQ(columns(south[4], 8, 1), "☻");
  EXPECT_EQ(columns(south[0], 1, 3), "   ");

  const ToolRun a = tool(dir, "show " + quote(path) + " --format ansi");
  EXPECT_NE(a.out.find("\x1b[0;91;40m\xE2\x99\xA5"), std::string::npos)
      << "light red heart on black";
  const ToolRun h = tool(dir, "show " + quote(path) + " --format=html");
  EXPECT_EQ(h.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(h.out.find("<span class=\"fC b0\">\xE2\x99\xA5"), std::string::npos);
  EXPECT_NE(h.out.find("</html>"), std::string::npos);
  EXPECT_EQ(tool(dir, "show " + quote(path) + " --board 3").status, 2);
}

}  // namespace
}  // namespace qor
