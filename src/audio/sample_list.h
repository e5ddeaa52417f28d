#pragma once
// The recording's mono samples, appended by the capture thread and taken by the pipeline.
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace talvora {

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
  // Everything stored so far in capture order; the list is left empty, without reserved room.
  std::vector<float> take();

 private:
  void start_block();

  const std::size_t block_samples_;
  mutable std::mutex mutex_;
  std::vector<std::vector<float>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace talvora
