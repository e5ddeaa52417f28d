#pragma once
// What the capture callbacks do with one interleaved buffer: convert each value to a float, then
// down-mix frames to mono (recording) or track the loudest value (microphone test).
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace talvora {

inline float sample_to_float(float x) {
  return x;
}
inline float sample_to_float(std::int16_t x) {
  return static_cast<float>(x) / 32768.0f;
}
inline float sample_to_float(std::uint16_t x) {
  return static_cast<float>(static_cast<int>(x) - 32768) / 32768.0f;
}

// Appends the mean of each whole frame; a trailing partial frame is dropped.
template <class T>
void append_mono(std::vector<float>& out, std::span<const T> values, std::uint16_t channels) {
  if (channels < 2) {
    for (T v : values) out.push_back(sample_to_float(v));
    return;
  }
  out.reserve(out.size() + values.size() / channels);
  for (std::size_t f = 0; f + channels <= values.size(); f += channels) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += sample_to_float(values[f + c]);
    out.push_back(sum / static_cast<float>(channels));
  }
}

// The largest absolute value of the buffer, every channel on its own; 0 for an empty buffer.
template <class T>
float buffer_peak(std::span<const T> values) {
  float peak = 0.0f;
  for (T v : values) {
    const float a = std::fabs(sample_to_float(v));
    if (a > peak) peak = a;
  }
  return peak;
}

}  // namespace talvora
