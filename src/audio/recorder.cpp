#include "audio/recorder.h"

#include <type_traits>

#include "audio/input_devices.h"
#include "audio/resample.h"
#include "audio/sample_conversion.h"

namespace talvora {

Recorder::Recorder(std::unique_ptr<platform::InputStream> stream,
                   std::shared_ptr<SampleList> samples, std::uint32_t sample_rate)
    : stream_(std::move(stream)), samples_(std::move(samples)), sample_rate_(sample_rate) {}

Recorder::~Recorder() {
  stream_.reset();
}

std::size_t Recorder::captured() const {
  std::lock_guard lock(samples_->mutex);
  return samples_->samples.size();
}

std::vector<float> Recorder::stop() {
  std::vector<float> taken;
  {
    // Taken before the stream stops, so this never waits for the capture thread; whatever
    // arrives meanwhile lands in the emptied list and is discarded.
    std::lock_guard lock(samples_->mutex);
    taken.swap(samples_->samples);
  }
  stream_.reset();
  return resample_linear(taken, sample_rate_);
}

std::vector<float> stop_recording(Recorder& recorder) {
  return recorder.stop();
}

Result<std::unique_ptr<Recorder>> start_recording(const std::optional<std::string>& device_name) {
  auto chosen = find_recordable_device(device_name);
  if (!chosen) return std::move(chosen).take_error();
  const auto config = chosen->config;

  auto samples = std::make_shared<SampleList>();
  samples->samples.reserve(static_cast<std::size_t>(INITIAL_BUFFER_SECONDS) * config.sample_rate);
  auto on_data = [samples, channels = config.channels](const platform::InterleavedValues& buffer) {
    std::visit(
        [&](auto values) {
          std::lock_guard lock(samples->mutex);
          append_mono(samples->samples, values, channels);
        },
        buffer);
  };
  auto stream = chosen->device->open_stream(config, std::move(on_data), on_stream_error);
  if (!stream) return std::move(stream).take_error();
  return std::make_unique<Recorder>(std::move(*stream), std::move(samples), config.sample_rate);
}

}  // namespace talvora
