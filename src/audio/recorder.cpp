#include "audio/recorder.h"

#include <utility>

#include "audio/input_devices.h"
#include "audio/resample.h"
#include "audio/sample_conversion.h"

namespace talvora {

void StreamFailure::report(const std::string& message) {
  Listener tell;
  {
    std::lock_guard lock(mutex_);
    if (message_) return;  // a failing stream may say so more than once
    message_ = message;
    if (listener_ && !std::exchange(told_, true)) tell = listener_;
  }
  if (tell) tell(message);
}

void StreamFailure::listen(Listener listener) {
  std::string message;
  {
    std::lock_guard lock(mutex_);
    listener_ = listener;
    if (!message_ || std::exchange(told_, true)) return;
    message = *message_;
  }
  listener(message);
}

Recorder::Recorder(std::unique_ptr<platform::InputStream> stream,
                   std::shared_ptr<SampleList> samples, std::uint32_t sample_rate,
                   std::shared_ptr<StreamFailure> failure)
    : stream_(std::move(stream)),
      samples_(std::move(samples)),
      sample_rate_(sample_rate),
      failure_(std::move(failure)) {}

Recorder::~Recorder() {
  stream_.reset();
}

std::size_t Recorder::captured() const {
  return samples_->size();
}

std::vector<float> Recorder::stop() {
  // What the microphone heard up to now may still be on its way (a busy machine held the
  // capture thread back for seconds and the speech was lost): it is taken in first, within the
  // server's bound. Then the samples are taken before the stream stops, so the stop does not
  // wait for the stream's end; whatever arrives meanwhile lands in the emptied list and is
  // discarded.
  if (stream_) stream_->take_in_captured();
  SampleBlocks taken = samples_->take();
  stream_.reset();
  return join_blocks(std::move(taken));
}

std::vector<float> stop_recording(Recorder& recorder) {
  return recorder.stop();
}

Result<std::unique_ptr<Recorder>> start_recording(const std::optional<std::string>& device_name) {
  auto chosen = find_recordable_device(device_name);
  if (!chosen) return std::move(chosen).take_error();
  const auto config = chosen->config;

  auto samples = std::make_shared<SampleList>(static_cast<std::size_t>(INITIAL_BUFFER_SECONDS) *
                                              TARGET_SAMPLE_RATE);
  // Each buffer is mixed down and brought to 16 kHz on the capture thread, in buffers of its
  // own, so the lock is held only for the copy and a stop has nothing left to compute.
  auto on_data = [samples, channels = config.channels,
                  resampler = LinearResampler(config.sample_rate), mono = std::vector<float>(),
                  mono_16k =
                      std::vector<float>()](const platform::InterleavedValues& buffer) mutable {
    mono.clear();
    mono_16k.clear();
    std::visit([&](auto values) { append_mono(mono, values, channels); }, buffer);
    resampler.push(mono, mono_16k);
    samples->append(mono_16k);
  };
  auto failure = std::make_shared<StreamFailure>();
  auto on_error = [failure](const std::string& message) {
    on_stream_error(message);
    failure->report(message);
  };
  auto stream = chosen->device->open_stream(config, std::move(on_data), std::move(on_error));
  if (!stream) return std::move(stream).take_error();
  return std::make_unique<Recorder>(std::move(*stream), std::move(samples), config.sample_rate,
                                    std::move(failure));
}

}  // namespace talvora
