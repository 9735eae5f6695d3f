// qor-world: the world tool.
//   qor-world build SOURCE -o FILE.QOR
//   qor-world dump FILE.QOR
//   qor-world show FILE.QOR [--board 1|2] [--format text|ansi|html]
//   qor-world check FILE.QOR [--format text|json]
//   qor-world edit FILE.QOR [--source] [--frontend=window|terminal]
//   qor-world share FILE.QOR [PAGE]
//   qor-world share --page FILE.QOR [-o OUT.html]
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
#include <sstream>
#include <string>
#include <vector>

#include "frontend/media/input_file.h"
#include "frontend/media/output_file.h"
#include "qor_version.h"
#include "share.h"
#include "tool.h"
#include "world/world_file.h"
#include "world/world_source.h"

namespace {

using namespace qor;

constexpr const char* kUsage =
    "usage: qor-world build SOURCE -o FILE.QOR\n"
    "       qor-world dump FILE.QOR\n"
    "       qor-world show FILE.QOR [--board 1|2] [--format text|ansi|html]\n"
    "       qor-world check FILE.QOR [--format text|json]\n"
    "       qor-world edit FILE.QOR [--source] [--frontend=window|terminal]\n"
    "                                        (keys: qor-world edit --help)\n"
    "       qor-world share FILE.QOR [PAGE]  a link to PAGE (the web page's address)\n"
    "                                        that plays the world\n"
    "       qor-world share --page FILE.QOR [-o OUT.html]\n"
    "                                        the web page as one file, playing the world\n"
    "                                        (OUT.html: FILE.html; the page: $QOR_WEB_PAGE,\n"
    "                                        else make web-single's build-web/qor.html)\n"
    "       qor-world -h|--help, -V|--version\n"
    "Builds QOR world files from their text source, and dumps, shows, checks and edits them.\n";

int usage(const std::string& why) {
  std::cerr << "qor-world: " << why << " (see qor-world --help)\n";
  return 2;
}

// A world is 10869 bytes and its source a few kilobytes: anything past this
// is not one (an endless file such as /dev/zero is a device and refused).
constexpr size_t kLargestInput = 16u << 20;

bool readFile(const std::string& path, std::string& bytes, std::string& error) {
  return readRegularFile(path, kLargestInput, "", bytes, error);
}

// Writes through a temporary file beside the target, so a failed write never
// leaves half a world where a whole one was.
bool writeFile(const std::string& path, const std::string& bytes, std::string& error) {
  return writeWholeFile(path, bytes, error);
}

int build(const std::vector<std::string>& args, const std::string& output) {
  if (args.size() > 1) return usage("build takes one source");
  if (args.empty() || output.empty()) return usage("build needs SOURCE and -o FILE.QOR");
  const std::string& source = args[0];
  std::string text, error;
  if (const std::string why = outputOverInput({{"-o ", output}}, {{"the source", source}});
      !why.empty()) {
    std::cerr << "qor-world: " << why << "\n";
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
  return 0;
}

bool readWorld(const std::vector<std::string>& args, const char* command, std::string& path,
               std::string& bytes, int& status) {
  if (args.size() != 1) {
    status = usage(std::string(command) + " takes one world file");
    return false;
  }
  path = args[0];
  std::string error;
  if (!readFile(path, bytes, error)) {
    std::cerr << "qor-world: " << error << "\n";
    status = 1;
    return false;
  }
  return true;
}

int dump(const std::vector<std::string>& args) {
  std::string path, bytes;
  int status = 0;
  if (!readWorld(args, "dump", path, bytes, status)) return status;
  std::string note = "dumped from " + path + ", " + std::to_string(bytes.size()) + " bytes";
  std::cout << dumpWorldSource(decodeWorldFile(bytes), note);
  return 0;
}

int check(const std::vector<std::string>& args, bool json) {
  std::string path, bytes;
  int status = 0;
  if (!readWorld(args, "check", path, bytes, status)) return status;
  const WorldFile world = decodeWorldFile(bytes);
  const std::vector<tool::Finding> findings = tool::findRules(world);
  int errors = 0;
  for (const tool::Finding& f : findings) errors += f.severity == tool::Severity::kError;
  if (json)
    std::cout << "{\"file\": " << tool::jsonText(path) << ", \"size\": " << bytes.size()
              << ", \"errors\": " << errors << ",\n \"findings\": " << tool::findingsJson(findings)
              << "}\n";
  else
    std::cout << "World file " << path << "\n" << tool::checkWorld(world, bytes.size(), findings);
  return errors ? 1 : 0;
}

int show(const std::vector<std::string>& args, int board, tool::ShowFormat format) {
  if (args.size() > 1) return usage("show takes one world file");
  const std::string path = args.empty() ? std::string{} : args[0];
  if (path.empty()) return usage("show needs a world file");
  std::string bytes, error, out;
  // The game would create a missing file; the tool only reads.
  if (!readFile(path, bytes, error)) {
    std::cerr << "qor-world: " << error << "\n";
    return 1;
  }
  if (!tool::showWorld(path, board, format, out, error)) {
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
  if (args.size() != 1) return usage("share --page takes one world file");
  const std::string& world = args[0];
  if (output.empty()) output = std::filesystem::path(world).stem().string() + ".html";
  const std::string single = singlePagePath();
  if (const std::string why =
          outputOverInput({{"-o ", output}}, {{"the world", world}, {"the web page", single}});
      !why.empty()) {
    std::cerr << "qor-world: " << why << "\n";
    return 2;
  }
  std::string bytes, pageText, page, error;
  if (!readFile(world, bytes, error)) {
    std::cerr << "qor-world: " << error << "\n";
    return 1;
  }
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

int share(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2)
    return usage("share takes one world file and a page address");
  std::string bytes, error, link;
  if (!readFile(args[0], bytes, error)) {
    std::cerr << "qor-world: " << error << "\n";
    return 1;
  }
  if (!tool::worldLink(bytes, args.size() == 2 ? args[1] : std::string{}, link, error)) {
    std::cerr << "qor-world: cannot share " << args[0] << ": " << error << "\n";
    return 1;
  }
  std::cout << link << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write fail (EFBIG) as a full disk does,
  // instead of killing the tool with the work unsaved.
  signal(SIGXFSZ, SIG_IGN);
  // GNU rules: options anywhere, --name=value or --name value, -- ends them.
  enum { kBoard = 256, kFormat, kPage };
  static const struct option kLong[] = {{"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {"output", required_argument, nullptr, 'o'},
                                        {"board", required_argument, nullptr, kBoard},
                                        {"format", required_argument, nullptr, kFormat},
                                        {"page", no_argument, nullptr, kPage},
                                        {nullptr, 0, nullptr, 0}};
  std::string output;
  int board = 0;
  bool formatGiven = false;
  bool asPage = false;
  std::string formatName = "text";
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
  if (command == "share") return asPage ? sharePage(args, output) : share(args);
  if (command == "help") {
    std::cout << kUsage;
    return 0;
  }
  return usage("unknown command " + command);
}
