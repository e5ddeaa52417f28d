#pragma once
// Listing the input devices and testing a microphone's level.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/audio.h"

namespace talvora {

inline constexpr std::chrono::milliseconds MIC_TEST_MILLIS{700};

struct InputDeviceInfo {
  std::string name;
  bool is_default = false;
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 0;
};

nlohmann::ordered_json serialize_input_device_info(const InputDeviceInfo& info);

// The named device, or the default one when the name is absent or matches none.
Result<std::unique_ptr<platform::InputDevice>> find_input_device(
    platform::AudioHost& host, const std::optional<std::string>& name);

// A device found as `find_input_device` finds it, with its default configuration, refused
// unless its format is one the capture callbacks convert.
struct RecordableDevice {
  std::unique_ptr<platform::AudioHost> host;
  std::unique_ptr<platform::InputDevice> device;
  platform::StreamConfig config;
};
Result<RecordableDevice> find_recordable_device(const std::optional<std::string>& name);

// Writes "[talvora] audio error: {}" to standard error; the stream keeps running.
void on_stream_error(const std::string& message);

Result<std::vector<InputDeviceInfo>> list_devices();
Result<float> test_microphone_level(const std::optional<std::string>& name);

// The two commands' bodies: the work runs on the blocking pool.
Result<nlohmann::ordered_json> list_input_devices();
Result<nlohmann::ordered_json> test_microphone(const std::optional<std::string>& device);

}  // namespace talvora
