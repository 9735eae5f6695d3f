// qor-world: the world tool.
//   qor-world build SOURCE -o FILE.QOR
//   qor-world dump FILE.QOR
//   qor-world show FILE.QOR [--board 1|2] [--format text|ansi|html]
//   qor-world check FILE.QOR [--format text|json]
//   qor-world edit FILE.QOR [--source]
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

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
    "       qor-world edit FILE.QOR [--source]   (keys: qor-world edit --help)\n";

int usage(const std::string& why) {
  std::cerr << "qor-world: " << why << "\n" << kUsage;
  return 2;
}

bool readFile(const std::string& path, std::string& bytes, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "cannot read " + path + ": it is a folder";
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  bytes = ss.str();
  return true;
}

// Writes through a temporary file beside the target, so a failed write never
// leaves half a world where a whole one was.
bool writeFile(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

int build(const std::vector<std::string>& args) {
  std::string source, output;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 >= args.size()) return usage("-o needs a file name");
      output = args[++i];
    } else if (source.empty()) {
      source = args[i];
    } else {
      return usage("build takes one source");
    }
  }
  if (source.empty() || output.empty()) return usage("build needs SOURCE and -o FILE.QOR");
  std::string text, error;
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

int check(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--format" && i + 1 < args.size()) a = "--format=" + args[++i];
    if (a == "--format=json")
      json = true;
    else if (a == "--format=text")
      json = false;
    else if (a.rfind("--format", 0) == 0)
      return usage("--format is text or json");
    else if (!a.empty() && a[0] == '-')
      return usage("unknown option " + a);
    else
      files.push_back(a);
  }
  std::string path, bytes;
  int status = 0;
  if (!readWorld(files, "check", path, bytes, status)) return status;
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

int show(const std::vector<std::string>& args) {
  std::string path;
  int board = 1;
  tool::ShowFormat format = tool::ShowFormat::kText;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    auto option = [&](const char* name) {
      const std::string n = name;
      if (a == n) {
        if (i + 1 >= args.size()) return false;
        value = args[++i];
        return true;
      }
      if (a.rfind(n + "=", 0) == 0) {
        value = a.substr(n.size() + 1);
        return true;
      }
      return false;
    };
    if (option("--board")) {
      if (value == "1" || value == "north")
        board = 1;
      else if (value == "2" || value == "south")
        board = 2;
      else
        return usage("--board is 1 or 2");
    } else if (option("--format")) {
      if (value == "text")
        format = tool::ShowFormat::kText;
      else if (value == "ansi")
        format = tool::ShowFormat::kAnsi;
      else if (value == "html")
        format = tool::ShowFormat::kHtml;
      else
        return usage("--format is text, ansi or html");
    } else if (!a.empty() && a[0] == '-') {
      return usage("unknown option " + a);
    } else if (path.empty()) {
      path = a;
    } else {
      return usage("show takes one world file");
    }
  }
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("no command");
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "build") return build(args);
  if (command == "dump") return dump(args);
  if (command == "show") return show(args);
  if (command == "check") return check(args);
  if (command == "edit") return tool::editCommand(args);
  if (command == "-h" || command == "--help" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  return usage("unknown command " + command);
}
