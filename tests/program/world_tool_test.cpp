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

// A status of -1 means the shell could not be started or did not exit normally; it matches none of
// the exit codes the tests expect.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Quotes one word for the shell, so that spaces and the like pass through unchanged. The text
// itself must hold no single quote, which would end the quoting early.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// Runs qor-world with its settings file in DIR/config/qor/qor.conf.
ToolRun tool(const TempDir& dir, const std::string& args) {
  const std::string errPath = (dir.path() / "stderr.txt").string();
  const std::string cmd = "XDG_CONFIG_HOME=" + quote(dir.str() + "/config") + " " + quote(kTool) +
                          " " + args + " 2>" + quote(errPath);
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
  // In a helper, ASSERT returns from the helper only: the calling test goes on after a failure
  // here, though it is marked as failed.
  ASSERT_EQ(d.status, 0) << d.err;
  const auto src = dir.write("round.world", d.out);
  const std::string back = (dir.path() / "BACK.QOR").string();
  const ToolRun b = tool(dir, "build " + quote(src.string()) + " -o " + quote(back));
  ASSERT_EQ(b.status, 0) << b.err;
  // The build always gives a file of full size, so the expectation is cut as well as filled: of
  // 10946 bytes the last 77 go, and 13 bytes get 10856 zeros after them.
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
  // The text stops after the error count, so warnings about the demo world would not fail this.
  EXPECT_NE(c.out.find("Findings: 0 errors"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("North board:\n  Start cell: row"), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("Start cell: none"), std::string::npos) << c.out;
}

TEST(WorldTool, RandomFilesOfRandomLengthsRoundTrip) {
  // The fixed seed gives the same lengths and bytes on every run, so a failure can be repeated.
  std::mt19937 rng(4);
  TempDir dir;
  // The list is built once, before the loop, so the last length takes the first number drawn and
  // the bytes take those after it. The lengths cover an empty file, short ones, the exact size and
  // one beyond it.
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
  // Status 2 is for a command line that is wrong in itself, here a missing -o and an unknown
  // command; status 1 is for a file that cannot be used, as with the missing world below.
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
  // The target is relative and resolves from the link's own directory, so the link reaches the
  // source wherever the test is run from.
  std::filesystem::create_symlink("my.world", dir.path() / "link.QOR");
  for (const std::string& out :
       {src.string(), dir.str() + "/./my.world", dir.str() + "/link.QOR"}) {
    const ToolRun r = tool(dir, "build " + quote(src.string()) + " -o " + quote(out));
    // This counts as a wrong command line (2), not as a bad source (1): the same source would
    // build to another name.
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
           "Slot 5 (light red): 1 key, 2 doors (red or light red)",
           "error: north board, row 1, column 6: depending on the order of play, this door or "
           "another of slot 5 (light red) stays locked: 1 key of that slot can be had, each opens "
           "one door",
           "warning: north board: the north board has no start cell",
           "warning: north board, row 2, column 57: code 9 blanks columns 57 to 64 of this row "
           "when the player leaves it (sidebar columns 60 to 64 included)",
           "warning: south board, row 5, column 5: code 12 clears the screen",
       })
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  const ToolRun j = tool(dir, "check --format=json " + quote((dir.path() / "C.QOR").string()));
  EXPECT_EQ(j.status, 1);
  EXPECT_NE(j.out.find("{\"severity\": \"error\", \"board\": \"north\", \"row\": 1, \"column\": 6, "
                       "\"message\": \"depending on the order of play"),
            std::string::npos)
      << j.out;
  // Warnings alone do not fail the check.
  const ToolRun s = tool(dir, "check " + quote(dir.write("S.QOR", "QORWORLDL").string()));
  EXPECT_EQ(s.status, 0) << s.out;
  EXPECT_NE(s.out.find("Size: 9 bytes (shorter than 10869: the missing 10860 bytes load as zeros)"),
            std::string::npos)
      << s.out;
}

// A newline at the end of the text adds no empty line, and empty text gives an empty vector, so
// check the size before indexing.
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
  // After "--" a name that begins with a dash is a file's.
  r = tool(dir, "edit -- -x.QOR -y </dev/null");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qor-world: edit takes one world file\n");
  for (const char* bad : {"--nope dump x", "show --board=3 x", "dump --board 2 x", "build x -o"}) {
    r = tool(dir, bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Every command takes a world source as the world it builds, and refuses
// a faulty source with its place and a file that is neither with what it
// is; nothing reads a source's text as cells.
TEST(WorldTool, EveryCommandTakesASourceAsItsWorld) {
  TempDir dir;
  const std::string source = tool(dir, "dump " + quote(kDemo)).out;
  const std::string src = dir.write("mine.world", source).string();
  const std::string bad = dir.write("bad.world", "exit north open\nboard north\n").string();
  const std::string tune = dir.write("song.mid", "MThd\0\0\0\x06" + std::string(40, 'x')).string();
  const std::string notes = dir.write("notes.txt", "hello\n").string();
  for (const std::string command : {"dump", "check", "show", "share"}) {
    // A source gives what its world gives.
    const ToolRun fromSource = tool(dir, command + " " + quote(src));
    const ToolRun fromWorld = tool(dir, command + " " + quote(kDemo));
    EXPECT_EQ(fromSource.status, 0) << command << fromSource.err;
    // (A shared world goes by its file's name.)
    if (command == "show" || command == "share") {
      EXPECT_EQ(fromSource.out.substr(0, fromSource.out.find("&name=")),
                fromWorld.out.substr(0, fromWorld.out.find("&name=")))
          << command;
    }
    struct Refusal {
      std::string path, says;
    };
    for (const Refusal& r :
         {Refusal{bad, bad + ":3:1: the north board ends after 0 rows"},
          Refusal{tune, tune + " is a MIDI file, neither a world file (10869 bytes) nor a world "
                               "source"},
          Refusal{notes, notes +
                             " is a text of 6 bytes, neither a world file (10869 bytes) nor a "
                             "world source (" +
                             notes + ":1:1: unknown statement 'hello'"}}) {
      const ToolRun run = tool(dir, command + " " + quote(r.path));
      EXPECT_EQ(run.status, 1) << command << " " << r.path;
      EXPECT_TRUE(run.out.empty()) << command << " " << r.path << run.out;
      EXPECT_NE(run.err.find("qor-world: " + r.says), std::string::npos) << command << run.err;
    }
  }
  // A world whose header happens to read like another format is a world.
  std::string midiHeader = readFile(kDemo);
  midiHeader.replace(0, 4, "MThd");
  EXPECT_EQ(tool(dir, "check " + quote(dir.write("HDR.QOR", midiHeader).string())).status, 0);
  const ToolRun c = tool(dir, "check " + quote(src));
  EXPECT_EQ(
      c.out.rfind("World source " + src + "\nSize: a whole world, built from the source\n", 0), 0u)
      << c.out;
  EXPECT_NE(c.out.find("Findings: 0 errors"), std::string::npos) << c.out;
  EXPECT_NE(tool(dir, "check --format=json " + quote(src)).out.find("\"kind\": \"source\""),
            std::string::npos);
}

// The web page's link: the page, "#world=", the file gzipped in base64url
// (no padding); base64 and gzip of coreutils give the bytes back.
// What a link's base64url part holds: the bytes, gunzipped by coreutils.
std::string unpacked(const TempDir& dir, std::string code) {
  EXPECT_EQ(
      code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  for (char& c : code) c = c == '-' ? '+' : c == '_' ? '/' : c;
  code.append((4 - code.size() % 4) % 4, '=');
  dir.write("link.txt", code);
  const std::string back = (dir.path() / "BACK").string();
  EXPECT_EQ(std::system(("base64 -d " + quote((dir.path() / "link.txt").string()) +
                         " | gzip -dc >" + quote(back))
                            .c_str()),
            0);
  return readFile(back);
}

// The part of a link after `key=` up to the next '&'.
std::string part(const std::string& link, const std::string& key) {
  const size_t at = link.find(key + "=");
  if (at == std::string::npos) return "<none>";
  const size_t from = at + key.size() + 1;
  return link.substr(from, link.find_first_of("&\n", from) - from);
}

TEST(WorldTool, ShareMakesALinkThatGivesTheFileBack) {
  TempDir dir;
  const std::string page = "http://127.0.0.1:8000/index.html";
  const ToolRun r = tool(dir, "share " + quote(kDemo) + " " + quote(page));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string prefix = page + "#world=";
  ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
  EXPECT_LT(r.out.size(), 1500u);  // the demo world in a link of a mail's length
  EXPECT_TRUE(unpacked(dir, part(r.out, "#world")) == readFile(kDemo));
  EXPECT_EQ(part(r.out, "name"), "DEMO") << "the world keeps its name on the page";

  // The answers ahead, the tune as a second part, the name chosen.
  const std::string tune = "MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\0";
  dir.write("song.mid", tune);
  const ToolRun a = tool(dir, "share " + quote(kDemo) + " " + quote(page) + " --music=on --midi=" +
                                  quote(dir.str() + "/song.mid") + " --speaker=off --name=my-w");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out.rfind(page + "?midi=MY-W&music=on&speaker=off#world=", 0), 0u) << a.out;
  EXPECT_EQ(part(a.out, "name"), "MY-W");
  const size_t tunePart = a.out.rfind("&midi=") + 6;
  EXPECT_TRUE(unpacked(dir, a.out.substr(tunePart, a.out.size() - 1 - tunePart)) == tune);
  // Music off answers the MIDI question with nothing.
  EXPECT_EQ(tool(dir, "share " + quote(kDemo) + " " + quote(page) + " --music=off")
                .out.rfind(page + "?midi=&music=off#world=", 0),
            0u);

  // The page from the settings file; without one, the part after it and a
  // word on how to set it.
  const ToolRun bare = tool(dir, "share " + quote(kDemo));
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.out.rfind("#world=", 0), 0u);
  EXPECT_NE(bare.err.find("share-page = URL"), std::string::npos) << bare.err;
  dir.write("config/qor/qor.conf", "share-page = https://worlds.example/qor/\n");
  EXPECT_EQ(tool(dir, "share " + quote(kDemo)).out.rfind("https://worlds.example/qor/#world=", 0),
            0u);
  // No file, one that is no world, music on without a tune: refused.
  dir.write("TUNE.QOR", "MThd" + std::string(20, '\0'));
  for (const std::string& name : {std::string("NONE.QOR"), std::string("TUNE.QOR")}) {
    const ToolRun bad = tool(dir, "share " + quote((dir.path() / name).string()));
    EXPECT_EQ(bad.status, 1) << name;
    EXPECT_TRUE(bad.out.empty()) << name;
    EXPECT_NE(bad.err.find(name), std::string::npos) << bad.err;
  }
  const std::string copy = dir.write("COPY.QOR", readFile(kDemo)).string();
  EXPECT_EQ(tool(dir, "share " + quote(copy) + " --music=on").status, 1) << "no COPY.MID beside it";
  EXPECT_EQ(tool(dir, "share").status, 2);
  EXPECT_EQ(tool(dir, "check --music=on " + quote(kDemo)).status, 2);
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
  dir.write("TUNE.QOR", "MThd" + std::string(20, '\0'));  // no world, whatever its name
  struct Case {
    std::string page, args, says;
    int status;
  } cases[] = {
      {single.string(), share + " -o " + quote(world.string()), "never overwrites", 2},
      {single.string(), share + " -o " + quote(single.string()), "never overwrites", 2},
      {plain.string(), share, "not the web page as one file", 1},
      {worldPage.string(), share, "has a world written in already", 1},
      {(dir.path() / "none.html").string(), share, "make web-single", 1},
      {single.string(), "share --page TUNE.QOR", "TUNE.QOR is a MIDI file", 1},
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
  // A south board without a start cell: nobody stands on it (the player
  // comes where a crossing brings them), not where the north board put them.
  const std::string nostart = dir.write("N.QOR", makeWorld({"", "", "  @"}, {"", "*"})).string();
  const auto bare = lines(tool(dir, "show " + quote(nostart) + " --board 2").out);
  ASSERT_GE(bare.size(), 23u);
  EXPECT_EQ(columns(bare[2], 1, 59), std::string(59, ' '));
  EXPECT_EQ(columns(bare[1], 1, 1), "♦");
  EXPECT_EQ(columns(bare[6], 65, 12), "Health: 100 ");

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
