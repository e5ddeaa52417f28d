#pragma once
// The recording's mono samples, appended by the capture thread and taken by the pipeline.
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace talvora {

// A taken recording: its samples in capture order, in the blocks they were stored in.
using SampleBlocks = std::vector<std::vector<float>>;

// The blocks' samples in one list; each block is freed once copied, so a long recording is not
// held twice.
std::vector<float> join_blocks(SampleBlocks blocks);

// Samples are kept in blocks of a fixed size, so a stored sample is never moved again: an
// append costs the same in the tenth minute as in the first, and the lock is held only to copy
// one buffer. (Growing one vector would copy the whole recording while the sound server's
// thread waits for the lock.)
class SampleList {
 public:
  // The first block is made at once, so the first seconds allocate nothing on the audio thread.
  explicit SampleList(std::size_t block_samples);
  SampleList(const SampleList&) = delete;
  SampleList& operator=(const SampleList&) = delete;

  // Called on the capture thread for every buffer.
  void append(std::span<const float> samples);
  std::size_t size() const;
  // Everything stored so far; the list is left empty, without reserved room. Constant time.
  SampleBlocks take();

 private:
  void start_block();

  const std::size_t block_samples_;
  mutable std::mutex mutex_;
  SampleBlocks blocks_;
  std::size_t size_ = 0;
};

}  // namespace talvora
