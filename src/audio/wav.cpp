/*
 * Turns mono float samples into a complete WAV file in memory. encode_wav writes the header
 * through ByteWriter with both size fields at zero, appends the samples through pcm16_from_float,
 * then fills in the sizes with patch_u32. The patched offsets, 4 and 40, depend on the exact order
 * and width of the header writes.
 */
#include "audio/wav.h"

#include <algorithm>
#include <cmath>

#include "audio/resample.h"

namespace talvora {
namespace {

constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
constexpr std::uint32_t kByteRate = TARGET_SAMPLE_RATE * kBlockAlign;

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // The array also holds a terminating null, which is left out because a chunk tag is exactly four
  // bytes.
  void tag(const char (&four)[5]) { out_.insert(out_.end(), four, four + 4); }
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }

 private:
  std::vector<std::uint8_t>& out_;
};

void patch_u32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) out[offset + b] = static_cast<std::uint8_t>(v >> (8 * b));
}

}  // namespace

std::int16_t pcm16_from_float(float sample) {
  // Clamping lets not-a-number through, and converting that to an integer is undefined, so it is
  // caught first.
  if (std::isnan(sample)) return 0;
  const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

Result<std::vector<std::uint8_t>> encode_wav(std::span<const float> samples_16k) {
  const std::size_t data_bytes = samples_16k.size() * kBlockAlign;
  // The size fields are 32 bits wide; a longer recording (over 37 hours) cannot be described.
  if (data_bytes > 0xFFFFFFFFu - 36) return make_error("WAV data too large");

  std::vector<std::uint8_t> out;
  out.reserve(kWavHeaderBytes + data_bytes);
  ByteWriter w(out);
  w.tag("RIFF");
  w.u32(0);
  w.tag("WAVE");
  w.tag("fmt ");
  w.u32(16);
  w.u16(1);  // integer PCM
  w.u16(kChannels);
  w.u32(TARGET_SAMPLE_RATE);
  w.u32(kByteRate);
  w.u16(kBlockAlign);
  w.u16(kBitsPerSample);
  w.tag("data");
  w.u32(0);
  for (float x : samples_16k) w.u16(static_cast<std::uint16_t>(pcm16_from_float(x)));

  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the data,
  // so 100 samples give 236.
  patch_u32(out, 4, static_cast<std::uint32_t>(36 + data_bytes));
  patch_u32(out, 40, static_cast<std::uint32_t>(data_bytes));
  return out;
}

}  // namespace talvora
