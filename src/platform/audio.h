#pragma once
// Microphone input: the devices the sound server offers and input streams on them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"

namespace talvora::platform {

enum class SampleFormat { Float32, Signed16, Unsigned16, Other };

// A device's default input configuration, as the sound server reports it.
struct StreamConfig {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::Other;
};

// One buffer of interleaved values in the stream's format.
using InterleavedValues = std::variant<std::span<const float>, std::span<const std::int16_t>,
                                       std::span<const std::uint16_t>>;

// Called on the library's capture thread for every buffer.
using DataCallback = std::function<void(const InterleavedValues&)>;
// Called when the running stream fails (for instance when the server goes away).
using ErrorCallback = std::function<void(const std::string& message)>;

// Capture runs while the stream exists; dropping it stops capture and releases the device.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Before a stop: passes to the data callback, on the library's thread, what the device had
  // captured by now and the callback has not had yet (on a busy machine that can be seconds of
  // sound on its way), waiting at most as long as for any answer of the server. Called on the
  // thread that stops the recording.
  virtual void take_in_captured() {}
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // None when the name cannot be read.
  virtual std::optional<std::string> name() const = 0;
  virtual Result<StreamConfig> default_config() const = 0;
  // Builds a stream with `config` and the library's default buffer size, then starts it.
  virtual Result<std::unique_ptr<InputStream>> open_stream(const StreamConfig& config,
                                                           DataCallback on_data,
                                                           ErrorCallback on_error) = 0;
};

// A connection to the sound server; devices and streams keep it alive as long as they need it.
class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() = 0;
  // "no default input device" when the server names none.
  virtual Result<std::unique_ptr<InputDevice>> default_input_device() = 0;
};

// Connects to the desktop's sound server.
Result<std::unique_ptr<AudioHost>> connect_audio_host();

}  // namespace talvora::platform
