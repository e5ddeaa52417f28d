#pragma once
// A running microphone capture and the operations on input devices.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/sample_list.h"
#include "core/result.h"
#include "platform/audio.h"

namespace talvora {

inline constexpr std::uint32_t INITIAL_BUFFER_SECONDS = 4;

// The running stream's failure (the sound server gone, every source removed), told once to
// whoever listens. The stream's error callback reports on the sound server's thread; the listener
// runs there, or on the thread that installs it when the failure came first, and must not wait.
class StreamFailure {
 public:
  using Listener = std::function<void(const std::string& message)>;
  void report(const std::string& message);
  void listen(Listener listener);

 private:
  std::mutex mutex_;
  std::optional<std::string> message_;
  Listener listener_;
  bool told_ = false;
};

class Recorder {
 public:
  Recorder(std::unique_ptr<platform::InputStream> stream, std::shared_ptr<SampleList> samples,
           std::uint32_t sample_rate,
           std::shared_ptr<StreamFailure> failure = std::make_shared<StreamFailure>());
  // The stream stops first; the samples go with the last handle to them.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::uint32_t sample_rate() const { return sample_rate_; }
  // How many samples the recording holds so far, at 16 kHz.
  std::size_t captured() const;

  // Takes the samples (already at 16 kHz), then stops capture.
  std::vector<float> stop();

  // `listener` hears once if the stream fails while it records.
  void on_failure(StreamFailure::Listener listener) { failure_->listen(std::move(listener)); }

 private:
  std::unique_ptr<platform::InputStream> stream_;
  std::shared_ptr<SampleList> samples_;
  std::uint32_t sample_rate_;
  std::shared_ptr<StreamFailure> failure_;
};

// Opens the device named `device_name` (the default device when absent or not found) and starts
// recording.
Result<std::unique_ptr<Recorder>> start_recording(const std::optional<std::string>& device_name);
std::vector<float> stop_recording(Recorder& recorder);

}  // namespace talvora
