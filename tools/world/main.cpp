// qor-world: the world tool (its usage below). WORLD, for every command but
// build, is a world file or a world source built on the fly.
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "editor.h"
#include "frontend/app/options.h"
#include "frontend/media/input_file.h"
#include "frontend/media/output_file.h"
#include "qor_version.h"
#include "share.h"
#include "tool.h"
#include "world/world_file.h"
#include "world/world_input.h"
#include "world/world_source.h"

namespace {

using namespace qor;

constexpr const char* kUsage =
    "usage: qor-world build SOURCE -o FILE.QOR\n"
    "       qor-world dump WORLD\n"
    "       qor-world show WORLD [--board 1|2] [--format text|ansi|html]\n"
    "       qor-world check WORLD [--format text|json]\n"
    "       qor-world edit WORLD [--source] [--frontend=window|terminal]\n"
    "                                        (keys: qor-world edit --help)\n"
    "       qor-world share WORLD [PAGE] [--music=on|off] [--midi=TUNE.MID]\n"
    "                       [--speaker=on|off] [--name=NAME]\n"
    "                                        a link to PAGE (the web page's address,\n"
    "                                        else share-page of the settings file)\n"
    "                                        that plays the world, answers ahead\n"
    "       qor-world share --page WORLD [-o OUT.html]\n"
    "                                        the web page as one file, playing the world\n"
    "                                        (OUT.html: NAME.html; the page: $QOR_WEB_PAGE,\n"
    "                                        else make web-single's build-web/qor.html)\n"
    "       qor-world -h|--help, -V|--version\n"
    "WORLD is a world file (NAME.QOR) or its text source (NAME.world).\n"
    "Builds QOR world files from their text source, and dumps, shows, checks, edits\n"
    "and shares them.\n";

// Returns the status instead of exiting, so a caller can print the reason and leave in one
// statement: return usage(...).
int usage(const std::string& why) {
  std::cerr << "qor-world: " << why << " (see qor-world --help)\n";
  return 2;
}

// A world is 10869 bytes and its source a few kilobytes: anything past this
// is not one (an endless file such as /dev/zero is a device and refused).
constexpr size_t kLargestInput = 16u << 20;

// Puts the same 16 MiB limit (16u << 20 is 16777216 bytes) on sources and world files alike. On
// false, error holds the text that the callers print.
bool readFile(const std::string& path, std::string& bytes, std::string& error) {
  return readRegularFile(path, kLargestInput, "", bytes, error);
}

// Writes through a temporary file beside the target, so a failed write never
// leaves half a world where a whole one was.
bool writeFile(const std::string& path, const std::string& bytes, std::string& error) {
  return writeWholeFile(path, bytes, error);
}

int build(const std::vector<std::string>& args, std::string output) {
  if (args.size() > 1) return usage("build takes one source");
  if (args.empty() || output.empty()) return usage("build needs SOURCE and -o FILE.QOR");
  const std::string& source = args[0];
  // The game finds a world by NAME as NAME.QOR.
  const std::string given = output;
  output = tool::withWorldExtension(output);
  std::string text, error;
  if (const std::string why = outputOverInput({{"-o ", output}}, {{"the source", source}});
      !why.empty()) {
    std::cerr << "qor-world: " << why << "\n";
    return 2;
  }
  if (namesWorldSource(output)) {
    std::cerr << "qor-world: -o " << output
              << " would be taken for a world source: build writes a world file, NAME.QOR\n";
    return 2;
  }
  if (!readFile(source, text, error)) {
    std::cerr << "qor-world: " << error << "\n";
    return 1;
  }
  WorldFile world;
  SourceError e;
  if (!parseWorldSource(text, world, e)) {
    std::cerr << formatSourceError(source, e) << "\n";
    return 1;
  }
  if (!writeFile(output, encodeWorldFile(world), error)) {
    std::cerr << "qor-world: " << error << "\n";
    return 1;
  }
  if (output != given)
    std::cerr << "qor-world: wrote " << output << " (" << tool::playCommand(output)
              << " plays it)\n";
  return 0;
}

// The world a command works on: a world file, or a world source built on
// the fly; anything else is refused with what it is (status 1).
bool readWorld(const std::vector<std::string>& args, const char* command, std::string& path,
               WorldInput& world, int& status) {
  if (args.size() != 1) {
    status = usage(std::string(command) + " takes one world file or source");
    return false;
  }
  path = args[0];
  std::string bytes, error;
  if (!readFile(path, bytes, error)) {
    std::cerr << "qor-world: " << error << "\n";
    status = 1;
    return false;
  }
  world = identifyWorld(path, bytes);
  if (world.kind == WorldInputKind::refused) {
    std::cerr << "qor-world: " << world.why << "\n";
    status = 1;
    return false;
  }
  return true;
}

int dump(const std::vector<std::string>& args) {
  std::string path;
  WorldInput in;
  int status = 0;
  if (!readWorld(args, "dump", path, in, status)) return status;
  const std::string note =
      in.kind == WorldInputKind::source
          ? "built from the source " + path
          : "dumped from " + path + ", " + std::to_string(in.fileSize) + " bytes";
  std::cout << dumpWorldSource(in.world, note);
  return 0;
}

int check(const std::vector<std::string>& args, bool json) {
  std::string path;
  WorldInput in;
  int status = 0;
  if (!readWorld(args, "check", path, in, status)) return status;
  const bool source = in.kind == WorldInputKind::source;
  const std::vector<tool::Finding> findings = tool::findRules(in.world);
  int errors = 0;
  for (const tool::Finding& f : findings) errors += f.severity == tool::Severity::kError;
  if (json)
    std::cout << "{\"file\": " << tool::jsonText(path)
              << ", \"kind\": " << (source ? "\"source\"" : "\"world\"")
              << ", \"size\": " << (source ? kWorldFileSize : in.fileSize)
              << ", \"errors\": " << errors << ",\n \"findings\": " << tool::findingsJson(findings)
              << "}\n";
  else
    std::cout << (source ? "World source " : "World file ") << path << "\n"
              << tool::checkWorld(in.world, source ? std::nullopt : std::optional(in.fileSize),
                                  findings);
  return errors ? 1 : 0;
}

int show(const std::vector<std::string>& args, int board, tool::ShowFormat format) {
  if (args.size() > 1) return usage("show takes one world file or source");
  if (args.empty()) return usage("show needs a world file or source");
  std::string path, out, error;
  WorldInput in;
  int status = 0;
  // The game would create a missing file; the tool only reads.
  if (!readWorld(args, "show", path, in, status)) return status;
  if (!tool::showWorld(path, in.world, board, format, out, error)) {
    std::cerr << "qor-world: " << error << "\n";
    return 1;
  }
  std::cout << out;
  return 0;
}

// The web page as one file that share --page writes a world into:
// $QOR_WEB_PAGE, else the one make web-single made beside this build.
std::string singlePagePath() {
  if (const char* given = std::getenv("QOR_WEB_PAGE"); given && given[0]) return given;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string{} : (exe.parent_path() / ".." / "build-web" / "qor.html").string();
}

int sharePage(const std::vector<std::string>& args, std::string output) {
  if (args.size() != 1) return usage("share --page takes one world file or source");
  const std::string& world = args[0];
  if (output.empty()) output = std::filesystem::path(world).stem().string() + ".html";
  const std::string single = singlePagePath();
  if (const std::string why =
          outputOverInput({{"-o ", output}}, {{"the world", world}, {"the web page", single}});
      !why.empty()) {
    std::cerr << "qor-world: " << why << "\n";
    return 2;
  }
  std::string path, pageText, page, error;
  WorldInput in;
  int status = 0;
  if (!readWorld(args, "share --page", path, in, status)) return status;
  // The world as the game loads it (a source built).
  const std::string bytes = encodeWorldFile(in.world);
  if (!readFile(single, pageText, error)) {
    std::cerr << "qor-world: share --page needs the web page as one file: " << error
              << " (make web-single makes build-web/qor.html; QOR_WEB_PAGE names another)\n";
    return 1;
  }
  if (!tool::worldPage(pageText, world, bytes, page, error)) {
    std::cerr << "qor-world: cannot share " << world << " as a page (with " << single
              << "): " << error << "\n";
    return 1;
  }
  if (!writeFile(output, page, error)) {
    std::cerr << "qor-world: " << error << "\n";
    return 1;
  }
  std::cout << output << "\n";
  return 0;
}

// What share is asked beyond the file and the page.
struct ShareOptions {
  std::optional<bool> music, speaker;
  std::string tune;  // a MIDI file; with music on, NAME.MID beside the world when not given
  std::string name;
};

int share(const std::vector<std::string>& args, const ShareOptions& given) {
  if (args.empty() || args.size() > 2)
    return usage("share takes one world file or source and a page address");
  std::string path, link, error;
  WorldInput in;
  int status = 0;
  if (!readWorld({args[0]}, "share", path, in, status)) return status;
  tool::ShareRequest request;
  request.name = given.name.empty() ? tool::pageWorldName(path) : given.name;
  request.music = given.music;
  request.speaker = given.speaker;
  // The page: given, else the settings file's share-page.
  Options settings;
  if (args.size() == 2) {
    request.page = args[1];
  } else if (!loadSettings(settings, error)) {
    std::cerr << "qor-world: " << error << "\n";
    return 2;
  } else {
    request.page = settings.sharePage;
  }
  if (!given.tune.empty() && given.music == std::optional(false))
    return usage("--midi gives the tune of --music=on");
  if (!given.tune.empty()) request.music = true;
  if (request.music.value_or(false)) {
    const std::string tunePath = given.tune.empty() ? tool::tuneBeside(path) : given.tune;
    if (!readRegularFile(tunePath, tool::kMaxSharedTune, "the tune", request.tune, error)) {
      std::cerr << "qor-world: " << error
                << (given.tune.empty() ? " (--midi=FILE gives the tune)" : "") << "\n";
      return 1;
    }
  }
  // The world as the game loads it (a source built, a short file whole).
  if (!tool::worldLink(encodeWorldFile(in.world), request, link, error)) {
    std::cerr << "qor-world: cannot share " << args[0] << ": " << error << "\n";
    return 1;
  }
  std::cout << link << "\n";
  if (request.page.empty())
    std::cerr << "qor-world: no page address: this is the link's part after it; give the page "
                 "(qor-world share FILE URL) or set it once in "
              << settingsPath().string() << " as share-page = URL\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write fail (EFBIG) as a full disk does,
  // instead of killing the tool with the work unsaved.
  signal(SIGXFSZ, SIG_IGN);
  // GNU rules: options anywhere, --name=value or --name value, -- ends them.
  enum { kBoard = 256, kFormat, kPage, kMusic, kSpeaker, kMidi, kName };
  static const struct option kLong[] = {{"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {"output", required_argument, nullptr, 'o'},
                                        {"board", required_argument, nullptr, kBoard},
                                        {"format", required_argument, nullptr, kFormat},
                                        {"page", no_argument, nullptr, kPage},
                                        {"music", required_argument, nullptr, kMusic},
                                        {"speaker", required_argument, nullptr, kSpeaker},
                                        {"midi", required_argument, nullptr, kMidi},
                                        {"name", required_argument, nullptr, kName},
                                        {nullptr, 0, nullptr, 0}};
  std::string output;
  int board = 0;
  bool formatGiven = false;
  bool asPage = false;
  std::string formatName = "text";
  ShareOptions shareOptions;
  bool shareGiven = false;
  std::vector<std::string> args;
  // The editor reads its own options (--source, --help for its keys).
  if (argc >= 2 && std::string(argv[1]) == "edit")
    return tool::editCommand(std::vector<std::string>(argv + 2, argv + argc));
  opterr = 0;
  for (;;) {
    // '-': the words come back in order, also under POSIXLY_CORRECT.
    const int c = getopt_long(argc, argv, "-:hVo:", kLong, nullptr);
    if (c == -1) break;
    if (c == 1) {
      args.emplace_back(optarg);
      continue;
    }
    const std::string value = optarg ? optarg : "";
    switch (c) {
      case 'h':
        std::cout << kUsage;
        return 0;
      case 'V':
        std::cout << "qor-world " << QOR_VERSION << "\n";
        return 0;
      case 'o':
        output = value;
        break;
      case kBoard:
        if (value == "1" || value == "north")
          board = 1;
        else if (value == "2" || value == "south")
          board = 2;
        else
          return usage("--board is 1 or 2");
        break;
      case kFormat:
        formatGiven = true;
        formatName = value;
        break;
      case kMusic:
      case kSpeaker: {
        if (value != "on" && value != "off")
          return usage(std::string(c == kMusic ? "--music" : "--speaker") + " is on or off");
        (c == kMusic ? shareOptions.music : shareOptions.speaker) = value == "on";
        shareGiven = true;
        break;
      }
      case kMidi:
        shareOptions.tune = value;
        shareGiven = true;
        break;
      case kName:
        shareOptions.name = tool::pageWorldName(value);
        shareGiven = true;
        break;
      case kPage:
        asPage = true;
        break;
      case ':':
        return usage(std::string("option ") + argv[optind - 1] + " needs a value");
      default:
        return usage(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  args.insert(args.end(), argv + optind, argv + argc);
  if (args.empty()) return usage("no command");
  const std::string command = args[0];
  args.erase(args.begin());
  if (asPage && command != "share") return usage("--page belongs to share");
  if (command != "build" && !asPage && !output.empty())
    return usage("-o belongs to build and share --page");
  if (command != "show" && board != 0) return usage("--board belongs to show");
  if (command != "share" && shareGiven)
    return usage("--music, --speaker, --midi and --name belong to share");
  if (command != "show" && command != "check" && formatGiven)
    return usage("--format belongs to show and check");
  if (command == "build") return build(args, output);
  if (command == "dump") return dump(args);
  if (command == "show") {
    tool::ShowFormat format = tool::ShowFormat::kText;
    if (formatName == "ansi")
      format = tool::ShowFormat::kAnsi;
    else if (formatName == "html")
      format = tool::ShowFormat::kHtml;
    else if (formatName != "text")
      return usage("--format of show is text, ansi or html");
    return show(args, board == 0 ? 1 : board, format);
  }
  if (command == "check") {
    if (formatName != "text" && formatName != "json")
      return usage("--format of check is text or json");
    return check(args, formatName == "json");
  }
  if (command == "edit") return tool::editCommand(args);
  if (command == "share") return asPage ? sharePage(args, output) : share(args, shareOptions);
  if (command == "help") {
    std::cout << kUsage;
    return 0;
  }
  return usage("unknown command " + command);
}
