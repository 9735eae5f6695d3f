// Prints the page's interface.js: the program's own names for what the page
// and the program share (page_interface.h), the PC keys by the names key
// scripts give them, and the characters of code page 437. Built for node
// and run when the site is built; the page's modules import the file.
#include <cstdio>
#include <string>

#include "console/cp437.h"
#include "frontend/host/key_names.h"
#include "frontend/host/pad_map.h"
#include "frontend/host/web/page_interface.h"

namespace {

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

int main() {
  using namespace qor;
  std::printf(
      "// Made when the site is built (page_interface_js.cpp): what the page\n"
      "// and the program share, from the program's own tables. Do not edit.\n\n");
  std::printf("export const folder = %s;\n", quoted(page::kFolder).c_str());
  std::printf("export const fontFolder = %s;\n", quoted(page::kFontFolder).c_str());
  std::printf("export const fontFiles = [");
  const char* sep = "";
  for (const char* f : page::kFontFiles) {
    std::printf("%s%s", sep, quoted(f).c_str());
    sep = ", ";
  }
  std::printf("];\n");
  std::printf("export const recording = %s;\n", quoted(page::kRecording).c_str());
  std::printf("export const replay = %s;\n", quoted(page::kReplay).c_str());
  std::printf("export const maxWorldBytes = %d;\n", page::kMaxWorldBytes);
  std::printf(
      "// A held direction repeats as a held key does: after this many seconds,\n"
      "// then this many times a second (the gamepad's timing).\n");
  std::printf("export const repeatDelay = %g;\nexport const repeatRate = %g;\n\n", kPadRepeatDelay,
              kPadRepeatRate);
  // A key is the PC's character code, or 0 and the scan code of an
  // extended key.
  std::printf(
      "// The PC keys by their key-script names: { code, scan }.\nexport const pcKeys = {\n");
  for (const auto& [name, text] : namedPcKeys()) {
    const bool extended = text.size() == 2 && text[0] == '\0';
    std::printf("  %s: { code: %d, scan: %d },\n", name.c_str(),
                extended ? 0 : static_cast<unsigned char>(text[0]),
                extended ? static_cast<unsigned char>(text[1]) : 0);
  }
  std::printf("};\n\n");
  std::printf(
      "// Code page 437: the Unicode code point of each of the 256 codes.\n"
      "export const cp437 = [");
  for (int c = 0; c < 256; ++c)
    std::printf("%s0x%04X,", c % 8 ? " " : "\n  ", static_cast<unsigned>(cp437ToUnicode(c)));
  std::printf("\n];\n");
  return 0;
}
