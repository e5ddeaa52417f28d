#include "audio/resample.h"

#include <cmath>
#include <cstddef>

namespace talvora {

std::vector<float> resample_linear(std::span<const float> input, std::uint32_t from_rate) {
  const std::size_t n = input.size();
  if (n == 0 || from_rate == TARGET_SAMPLE_RATE) return {input.begin(), input.end()};
  if (from_rate == 0) return {};

  std::vector<float> output;
  const double ratio = static_cast<double>(TARGET_SAMPLE_RATE) / from_rate;
  output.reserve(static_cast<std::size_t>(std::ceil(static_cast<double>(n) * ratio)));

  const double step = static_cast<double>(from_rate) / TARGET_SAMPLE_RATE;
  // Accumulated, not k * step: the positions must match the reference figures bit for bit.
  for (double pos = 0.0;; pos += step) {
    const auto i = static_cast<std::size_t>(pos);
    if (i + 1 >= n) break;
    const double a = input[i];
    const double b = input[i + 1];
    output.push_back(static_cast<float>(((b - a) * (pos - static_cast<double>(i))) + a));
  }
  return output;
}

}  // namespace talvora
