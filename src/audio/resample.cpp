#include "audio/resample.h"

#include <cmath>

namespace talvora {

LinearResampler::LinearResampler(std::uint32_t from_rate)
    : from_rate_(from_rate),
      step_(from_rate == 0 ? 0.0 : static_cast<double>(from_rate) / TARGET_SAMPLE_RATE) {}

void LinearResampler::push(std::span<const float> input, std::vector<float>& out) {
  if (input.empty() || from_rate_ == 0) return;
  if (from_rate_ == TARGET_SAMPLE_RATE) {
    out.insert(out.end(), input.begin(), input.end());
    return;
  }
  const std::size_t end = base_ + input.size();
  // An output stops once its right neighbour has not arrived yet, so its left one is at worst
  // the last sample of the previous piece.
  const auto at = [&](std::size_t i) -> double { return i < base_ ? previous_ : input[i - base_]; };
  // Accumulated, not k * step: the positions must match the reference figures bit for bit.
  for (;; pos_ += step_) {
    const auto i = static_cast<std::size_t>(pos_);
    if (i + 1 >= end) break;
    const double a = at(i);
    const double b = at(i + 1);
    out.push_back(static_cast<float>(((b - a) * (pos_ - static_cast<double>(i))) + a));
  }
  previous_ = input.back();
  base_ = end;
}

std::vector<float> resample_linear(std::span<const float> input, std::uint32_t from_rate) {
  std::vector<float> output;
  if (from_rate != 0) {
    const double ratio = static_cast<double>(TARGET_SAMPLE_RATE) / from_rate;
    output.reserve(static_cast<std::size_t>(std::ceil(static_cast<double>(input.size()) * ratio)));
  }
  LinearResampler resampler(from_rate);
  resampler.push(input, output);
  return output;
}

}  // namespace talvora
