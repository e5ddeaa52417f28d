#pragma once
// Brings a capture to the rate the engines take.
#include <cstdint>
#include <span>
#include <vector>

namespace talvora {

inline constexpr std::uint32_t TARGET_SAMPLE_RATE = 16000;

// Linear interpolation to 16 kHz, without filtering. A rate of 0 carries no time base, so it
// yields no samples instead of stepping in place forever.
std::vector<float> resample_linear(std::span<const float> input, std::uint32_t from_rate);

}  // namespace talvora
