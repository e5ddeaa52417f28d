#pragma once
// Brings a capture to the rate the engines take.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace talvora {

inline constexpr std::uint32_t TARGET_SAMPLE_RATE = 16000;

// Linear interpolation to 16 kHz, without filtering. A rate of 0 carries no time base, so it
// yields no samples instead of stepping in place forever.
std::vector<float> resample_linear(std::span<const float> input, std::uint32_t from_rate);

// The same interpolation fed piece by piece as a recording arrives: after any sequence of
// pieces, everything it has appended equals `resample_linear` of the pieces joined, bit for bit.
// A recording is thus ready at 16 kHz the moment it ends, however long it was.
class LinearResampler {
 public:
  explicit LinearResampler(std::uint32_t from_rate);
  // Appends every output sample that the input so far determines.
  void push(std::span<const float> input, std::vector<float>& out);

 private:
  std::uint32_t from_rate_;
  double step_;
  double pos_ = 0.0;       // position of the next output, in input samples
  std::size_t base_ = 0;   // index of the first sample of the next piece
  float previous_ = 0.0f;  // the sample at base_ - 1, the only one a later output may still need
};

}  // namespace talvora
