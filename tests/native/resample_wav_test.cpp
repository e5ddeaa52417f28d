/*
 * Checks the path of audio from captured buffers to a WAV file: conversion to mono floats, linear
 * resampling to 16 kHz, and encoding as 16-bit samples. Expected values are mostly compared
 * exactly, so a change in rounding or in the order of float arithmetic can fail a test. Resampling
 * is checked both on whole inputs and in pieces, with the whole-input result as the reference for
 * the streamed one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/resample.h"
#include "audio/sample_conversion.h"
#include "audio/wav.h"

namespace talvora {
namespace {

struct ResampleCase {
  const char* name;
  std::vector<float> input;
  std::uint32_t from_rate;
  std::vector<float> expected;
};

class Resample : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(Resample, GivesTheInterpolatedSamples) {
  const auto& c = GetParam();
  EXPECT_EQ(resample_linear(c.input, c.from_rate), c.expected);
}

// Output k lies at input position k * from_rate / 16000 and needs a sample on its right. HalfSteps
// has step 0.5, so positions 0, 0.5, 1 and 1.5 give 0, 0.5, 1 and 0.75; position 2 is the last
// sample and is dropped. A single sample at 44.1 kHz therefore gives nothing, while input already
// at 16 kHz passes through whole.
INSTANTIATE_TEST_SUITE_P(
    Figures, Resample,
    ::testing::Values(
        ResampleCase{"HalfSteps", {0.0f, 1.0f, 0.5f}, 8000, {0.0f, 0.5f, 1.0f, 0.75f}},
        ResampleCase{"TwoAt48k", {0.1f, 0.2f}, 48000, {0.1f}},
        ResampleCase{"OneAt44k", {0.1f}, 44100, {}}, ResampleCase{"EmptyAnyRate", {}, 44100, {}},
        ResampleCase{"SameRateKeepsLast", {0.1f, -0.2f, 0.3f}, 16000, {0.1f, -0.2f, 0.3f}},
        // No time base: nothing to place on the 16 kHz grid, and the call must return.
        ResampleCase{"RateZero", {0.1f, 0.2f, 0.3f}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The length is (n - 1) / step, rounded up. At 48 kHz the step is 3: 48001 samples give 48000 / 3
// = 16000, and one more gives 16000.33, hence 16001.
TEST(ResampleLength, FollowsTheStepAndDropsTheLastSample) {
  struct Case {
    std::size_t n;
    std::uint32_t rate;
    std::size_t expected;
  };
  for (const auto& c :
       {Case{48000, 48000, 16000}, Case{48001, 48000, 16000}, Case{48002, 48000, 16001},
        Case{44100, 44100, 16000}, Case{441, 44100, 160}, Case{442, 44100, 160}}) {
    std::vector<float> input(c.n, 0.25f);
    EXPECT_EQ(resample_linear(input, c.rate).size(), c.expected) << c.n << " at " << c.rate;
  }
}

// Fed piece by piece as a recording arrives, the resampler gives exactly what it gives for the
// whole, wherever the pieces end (empty pieces and pieces of one sample included).
TEST(ResampleStream, GivesTheSameSamplesAsTheWhole) {
  std::vector<float> whole(1000);
  for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = std::sin(0.05f * static_cast<float>(i));
  // Each list of cuts must add up to 1000, the length of the whole.
  for (const std::vector<std::size_t>& cuts : {std::vector<std::size_t>{1000},
                                               {0, 1, 1, 2, 3, 500, 493},
                                               {11, 11, 11, 11, 956},
                                               std::vector<std::size_t>(1000, 1)}) {
    for (std::uint32_t rate : {8000u, 16000u, 44100u, 48000u, 96000u, 0u}) {
      // The resampler carries its position between pushes, so each run needs a new one. No
      // finishing call follows the last push: all output must already have been handed over by
      // then.
      LinearResampler resampler(rate);
      std::vector<float> out;
      std::size_t at = 0;
      for (std::size_t n : cuts) {
        resampler.push(std::span<const float>(whole).subspan(at, n), out);
        at += n;
      }
      EXPECT_EQ(out, resample_linear(whole, rate)) << cuts.size() << " pieces at " << rate;
    }
  }
}

TEST(ResampleLength, At48kTakesEveryThirdSampleUnchanged) {
  std::vector<float> input(30);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.01f * static_cast<float>(i);
  const auto out = resample_linear(input, 48000);
  ASSERT_EQ(out.size(), 10u);
  // With a step of exactly 3 no position falls between samples, so exact equality holds.
  for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], input[3 * k]);
}

// Reads little-endian. The top byte is widened to unsigned before the shift, since a value of 128
// or more shifted by 24 would not fit a signed int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::int16_t i16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

TEST(EncodeWav, EmptyRecordingIsTheBareHeader) {
  const std::vector<std::uint8_t> expected = {
      'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
      ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x80, 0x3E, 0,   0,   0x00, 0x7D,
      0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
  auto wav = encode_wav({});
  ASSERT_TRUE(wav.ok());
  EXPECT_EQ(*wav, expected);
}

// The scale is 32767 on both sides, so -1.0 gives -32767 and -32768 is not produced. 0.5 * 32767 =
// 16383.5 is cut towards zero to 16383, and NaN becomes 0.
TEST(EncodeWav, SamplesAreClampedScaledAndTruncated) {
  const std::vector<float> in = {
      1.0f, -1.0f, 2.0f, -3.5f, 0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
  const std::vector<std::int16_t> expected = {32767, -32767, 32767, -32767, 16383, -16383, 0};
  auto wav = encode_wav(in);
  ASSERT_TRUE(wav.ok());
  ASSERT_EQ(wav->size(), kWavHeaderBytes + 2 * in.size());
  EXPECT_EQ(u32_at(*wav, 4), 36 + 2 * in.size());
  EXPECT_EQ(u32_at(*wav, 40), 2 * in.size());
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(i16_at(*wav, 44 + 2 * i), expected[i]) << i;
}

// Unsigned samples are centred on 32768 and divided by 32768, so the top value, 65535, stays just
// below 1.0.
TEST(CaptureConversion, SixteenBitValuesBecomeFloats) {
  EXPECT_EQ(sample_to_float(std::uint16_t{32768}), 0.0f);
  EXPECT_EQ(sample_to_float(std::uint16_t{0}), -1.0f);
  EXPECT_EQ(sample_to_float(std::uint16_t{65535}), 32767.0f / 32768.0f);
  EXPECT_EQ(sample_to_float(std::int16_t{-32768}), -1.0f);
}

// Five values in two channels make two frames, (0.2 + 0.4) / 2 and (1.0 + 0.0) / 2; the unpaired
// 0.7 is left out. The output is appended to, hence the clear before the second half.
TEST(CaptureConversion, FramesAreMixedToTheirMeanAndPartialFramesDropped) {
  std::vector<float> out;
  const float stereo[] = {0.2f, 0.4f, 1.0f, 0.0f, 0.7f};
  append_mono(out, std::span<const float>(stereo), 2);
  EXPECT_EQ(out, (std::vector<float>{0.3f, 0.5f}));

  out.clear();
  const std::int16_t mono[] = {16384, -8192};
  append_mono(out, std::span<const std::int16_t>(mono), 1);
  EXPECT_EQ(out, (std::vector<float>{0.5f, -0.25f}));
}

// The peak is the largest magnitude, so -0.8 counts as 0.8. Mixing the first frame would have
// hidden it as 0.35.
TEST(CaptureConversion, PeakCountsEveryChannelWithoutMixing) {
  const float stereo[] = {0.1f, -0.8f, 0.3f, 0.2f};
  EXPECT_EQ(buffer_peak(std::span<const float>(stereo)), 0.8f);
  EXPECT_EQ(buffer_peak(std::span<const float>()), 0.0f);
}

}  // namespace
}  // namespace talvora
