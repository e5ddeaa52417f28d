#pragma once
// The 16-bit PCM mono WAV file sent to the cloud service.
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace talvora {

inline constexpr std::size_t kWavHeaderBytes = 44;

// A 44-byte header at 16 kHz followed by the samples as little-endian 16-bit PCM.
Result<std::vector<std::uint8_t>> encode_wav(std::span<const float> samples_16k);

// One sample as written: clamped, scaled by 32767 and truncated; not-a-number gives 0.
std::int16_t pcm16_from_float(float sample);

}  // namespace talvora
