/*
 * Turns a recorded WAV file into numbers a test can compare. readWav checks the header and yields
 * the samples; segments takes such samples and cuts them into stretches of sound, each with its
 * bounds and a pitch. Positions count samples from the start of the data.
 */
#include "support/wav_analysis.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace qor::test {
namespace {

// Reads `bytes` (at most 4) bytes as a little-endian number, highest byte first: 80 BB 00 00 gives
// 0xBB80 = 48000. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended.
uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return v;
}

}  // namespace

std::vector<int16_t> readWav(const std::filesystem::path& file) {
  std::ifstream f(file, std::ios::binary);
  const std::string s{std::istreambuf_iterator<char>(f), {}};
  EXPECT_GE(s.size(), 44u) << file;
  // EXPECT_GE does not stop the function, and the fixed offsets below need a whole header.
  if (s.size() < 44) return {};
  EXPECT_EQ(s.substr(0, 4), "RIFF");
  EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(s, 20, 2), 1u);  // PCM
  EXPECT_EQ(le(s, 22, 2), 1u);  // mono
  EXPECT_EQ(le(s, 24, 4), 48000u);
  EXPECT_EQ(le(s, 34, 2), 16u);
  EXPECT_EQ(s.substr(36, 4), "data");
  // Holds only when the samples follow a 44-byte header and nothing comes after them.
  EXPECT_EQ(le(s, 40, 4), s.size() - 44);
  EXPECT_EQ(le(s, 4, 4), s.size() - 8);
  std::vector<int16_t> out((s.size() - 44) / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(le(s, 44 + 2 * i, 2));
  return out;
}

std::vector<Segment> segments(const std::vector<int16_t>& w) {
  std::vector<Segment> out;
  size_t n = 0;
  while (n < w.size()) {
    while (n < w.size() && w[n] == 0) ++n;
    if (n == w.size()) break;
    const size_t start = n;
    size_t last = n, zeros = 0;
    for (; n < w.size() && zeros < 20; ++n) {
      if (w[n] != 0)
        last = n, zeros = 0;
      else
        ++zeros;
    }
    std::vector<double> rising;
    // The crossing is placed between two samples by linear interpolation: -100 then 300 puts it a
    // quarter of a sample after k - 1.
    for (size_t k = start + 1; k <= last; ++k)
      if (w[k - 1] < 0 && w[k] >= 0)
        rising.push_back(static_cast<double>(k - 1) +
                         w[k - 1] / static_cast<double>(w[k - 1] - w[k]));
    // N crossings span N - 1 periods: three of them over 200 samples give 2 * 48000 / 200 = 480
    // Hz. With fewer than two there is no period to measure, hence 0.
    const double f = rising.size() < 2 ? 0.0
                                       : (static_cast<double>(rising.size()) - 1) * 48000.0 /
                                             (rising.back() - rising.front());
    out.push_back({start, last + 1, f});
    n = last + 1;
  }
  return out;
}

}  // namespace qor::test
