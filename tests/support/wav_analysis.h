#pragma once
// Reading back and measuring the 16-bit 48 kHz mono WAV files the audio
// output writes with --audio=wav:FILE.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qor::test {

// Samples in one music tick (1193180 / 2048 Hz) at 48 kHz: about 82.39.
constexpr double kSamplesPerTick = 48000.0 * 2048.0 / 1193180.0;

// The samples of a 16-bit 48 kHz mono WAV file, its header checked.
std::vector<int16_t> readWav(const std::filesystem::path& file);

struct Segment {
  size_t start, end;  // samples [start, end) that sound
  double frequency;   // from the rising zero crossings
};

// Stretches of sound, split at runs of at least 20 silent samples.
std::vector<Segment> segments(const std::vector<int16_t>& samples);

}  // namespace qor::test
