#include "audio/sample_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talvora {
namespace {

constexpr std::size_t kRate = 44100;
constexpr std::size_t kBuffer = kRate / 100;  // 10 ms, as the sound server hands them out

float value_at(std::size_t i) {
  return static_cast<float>(i % 100003);
}

std::vector<float> buffer_from(std::size_t first, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = value_at(first + k);
  return out;
}

// Ten minutes in 10 ms buffers: a list that copied what it holds on every append would take
// hours here, not a fraction of a second.
TEST(SampleList, TenMinutesOfBuffersComeBackWholeAndInOrder) {
  SampleList list(4 * kRate);
  const std::size_t total = 10 * 60 * kRate + 123;  // ends inside a block
  for (std::size_t first = 0; first < total; first += kBuffer) {
    list.append(buffer_from(first, std::min(kBuffer, total - first)));
  }
  ASSERT_EQ(list.size(), total);
  const auto taken = join_blocks(list.take());
  ASSERT_EQ(taken.size(), total);
  for (std::size_t i = 0; i < total; ++i) {
    ASSERT_EQ(taken[i], value_at(i)) << "sample " << i;
  }
  EXPECT_EQ(list.size(), 0u);
  EXPECT_TRUE(join_blocks(list.take()).empty());
}

TEST(SampleList, BuffersLargerThanABlockAreSplitAcrossBlocks) {
  SampleList list(100);
  list.append(buffer_from(0, 250));
  list.append(buffer_from(250, 50));
  EXPECT_EQ(join_blocks(list.take()), buffer_from(0, 300));
}

// The capture thread keeps appending while the pipeline takes: every sample lands in exactly one
// take, in order.
TEST(SampleList, AppendsRacingTakesLoseNothing) {
  SampleList list(1000);
  constexpr std::size_t kTotal = 2'000'000;
  std::thread capture([&] {
    for (std::size_t first = 0; first < kTotal; first += 441) {
      list.append(buffer_from(first, std::min<std::size_t>(441, kTotal - first)));
    }
  });
  std::vector<float> all;
  while (all.size() < kTotal) {
    const auto part = join_blocks(list.take());
    all.insert(all.end(), part.begin(), part.end());
    if (part.empty()) std::this_thread::yield();
  }
  capture.join();
  EXPECT_EQ(all, buffer_from(0, kTotal));
}

}  // namespace
}  // namespace talvora
