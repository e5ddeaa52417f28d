/*
 * Stores a growing recording as a chain of blocks under one mutex: appending fills the last block
 * and opens another when it is full, taking swaps the chain out, and joining runs on the taken
 * blocks without the lock.
 */
#include "audio/sample_list.h"

#include <algorithm>
#include <utility>

namespace talvora {

std::vector<float> join_blocks(SampleBlocks blocks) {
  std::size_t size = 0;
  for (const auto& block : blocks) size += block.size();
  std::vector<float> joined;
  joined.reserve(size);
  for (auto& block : blocks) {
    joined.insert(joined.end(), block.begin(), block.end());
    SampleBlocks::value_type().swap(block);
  }
  return joined;
}

SampleList::SampleList(std::size_t block_samples)
    : block_samples_(std::max<std::size_t>(block_samples, 1)) {
  start_block();
}

void SampleList::start_block() {
  blocks_.emplace_back().reserve(block_samples_);
}

void SampleList::append(std::span<const float> samples) {
  std::lock_guard lock(mutex_);
  while (!samples.empty()) {
    // The chain is empty after `take`. With blocks of 4 and 3 stored, 6 new samples split into 1,
    // 4 and 1.
    if (blocks_.empty() || blocks_.back().size() == block_samples_) start_block();
    auto& block = blocks_.back();
    const std::size_t n = std::min(samples.size(), block_samples_ - block.size());
    block.insert(block.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
    size_ += n;
    samples = samples.subspan(n);
  }
}

std::size_t SampleList::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

SampleBlocks SampleList::take() {
  SampleBlocks blocks;
  std::lock_guard lock(mutex_);
  blocks.swap(blocks_);
  size_ = 0;
  return blocks;
}

}  // namespace talvora
