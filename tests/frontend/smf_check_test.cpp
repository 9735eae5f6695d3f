// The driver's check of a MIDI file: the player would read a broken file,
// or a tune of no length, again and again without end, so those are refused.
#include "frontend/smf_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/screen_checks.h"

namespace qor {
namespace {

using test::hexBytes;

const std::string kHeader = "4D 54 68 64 00 00 00 06 00 00 00 01 00 60";

std::string withTrack(const std::string& header, const std::string& events) {
  const std::string body = hexBytes(events);
  std::string length = {0, 0, static_cast<char>(body.size() >> 8),
                        static_cast<char>(body.size() & 0xFF)};
  return hexBytes(header) + "MTrk" + length + body;
}

TEST(SmfCheck, PlayableFilesPass) {
  // A note, running status, a tempo, an unknown chunk before the track.
  EXPECT_EQ(smfProblem(withTrack(kHeader, "00 FF 51 03 07 A1 20 00 90 3C 64 30 3C 00 00 FF 2F 00")),
            "");
  EXPECT_EQ(smfProblem(hexBytes(kHeader) + "XXXX" + std::string("\0\0\0\2ab", 6) +
                       withTrack("", "00 C0 05 60 FF 2F 00").substr(0)),
            "");
  // The bundled demo tune.
  std::ifstream f(std::string(QOR_BINARY_DIR) + "/worlds/DEMO.MID", std::ios::binary);
  std::stringstream demo;
  demo << f.rdbuf();
  EXPECT_EQ(smfProblem(demo.str()), "");
}

TEST(SmfCheck, BrokenFilesAreRefused) {
  const struct {
    std::string what, bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "MThd is not enough to make a MIDI file"},
      {"no time at all", withTrack(kHeader, "00 90 3C 64 00 80 3C 00 00 FF 2F 00")},
      {"no tracks", hexBytes("4D 54 68 64 00 00 00 06 00 00 00 00 00 60")},
      {"SMPTE timing", withTrack("4D 54 68 64 00 00 00 06 00 00 00 01 E7 28", "60 FF 2F 00")},
      {"track cut short", withTrack(kHeader, "60 FF 2F 00").substr(0, 24)},
      {"data without status", withTrack(kHeader, "00 3C 64 60 FF 2F 00")},
      {"tempo of two bytes", withTrack(kHeader, "00 FF 51 02 07 A1 60 FF 2F 00")},
      {"tempo 0", withTrack(kHeader, "00 FF 51 03 00 00 00 60 FF 2F 00")},
      {"event time of five bytes", withTrack(kHeader, "81 81 81 81 01 FF 2F 00")},
      {"system common event", withTrack(kHeader, "00 F2 00 00 60 FF 2F 00")},
      {"event cut by the chunk", withTrack(kHeader, "60 90 3C")},
      {"second track missing",
       withTrack("4D 54 68 64 00 00 00 06 00 01 00 02 00 60", "60 FF 2F 00")},
  };
  for (const auto& c : cases) EXPECT_NE(smfProblem(c.bytes), "") << c.what;
}

}  // namespace
}  // namespace qor
