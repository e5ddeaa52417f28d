/*
 * Finds microphones through the platform's audio host, describes them as JSON and measures how
 * loud one is over a short capture. The functions returning a JSON Result hand the work to the
 * blocking pool and wait for it; what runs there connects to the host anew on each call. Errors
 * from connecting, choosing a device or opening its stream are passed back in the returned Result.
 */
#include "audio/input_devices.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "audio/sample_conversion.h"
#include "core/blocking_result.h"
#include "core/runtime.h"

namespace talvora {

nlohmann::ordered_json serialize_input_device_info(const InputDeviceInfo& info) {
  nlohmann::ordered_json out;
  out["name"] = info.name;
  out["isDefault"] = info.is_default;
  out["channels"] = info.channels;
  out["sampleRate"] = info.sample_rate;
  return out;
}

Result<std::unique_ptr<platform::InputDevice>> find_input_device(
    platform::AudioHost& host, const std::optional<std::string>& name) {
  if (name) {
    auto devices = host.input_devices();
    // A failed listing ends the search with its error; only a listing that succeeds without a
    // match falls through to the default device.
    if (!devices) return std::move(devices).take_error();
    for (auto& device : *devices) {
      if (device->name() == *name) return std::move(device);
    }
  }
  return host.default_input_device();
}

Result<RecordableDevice> find_recordable_device(const std::optional<std::string>& name) {
  auto host = platform::connect_audio_host();
  if (!host) return std::move(host).take_error();
  auto device = find_input_device(**host, name);
  if (!device) return std::move(device).take_error();
  auto config = (*device)->default_config();
  if (!config) return std::move(config).take_error();
  if (config->format == platform::SampleFormat::Other) {
    return make_error("unsupported sample format");
  }
  // The host travels with the device and, being declared first in the struct, is destroyed after
  // it.
  return RecordableDevice{std::move(*host), std::move(*device), *config};
}

void on_stream_error(const std::string& message) {
  std::fprintf(stderr, "[talvora] audio error: %s\n", message.c_str());
}

Result<std::vector<InputDeviceInfo>> list_devices() {
  auto host = platform::connect_audio_host();
  if (!host) return std::move(host).take_error();
  std::optional<std::string> default_name;
  // Failing to get a default device is no error here: the listing goes on and marks none as
  // default.
  if (auto device = (*host)->default_input_device(); device) default_name = (*device)->name();

  auto devices = (*host)->input_devices();
  if (!devices) return std::move(devices).take_error();
  std::vector<InputDeviceInfo> infos;
  infos.reserve(devices->size());
  for (const auto& device : *devices) {
    InputDeviceInfo info;
    const auto name = device->name();
    info.name = name.value_or("Unknown");
    // A device whose configuration can't be read stays listed, with 1 channel and a sample rate of
    // 0.
    if (auto config = device->default_config(); config) {
      info.channels = config->channels;
      info.sample_rate = config->sample_rate;
    }
    // Compares the name as read, not the "Unknown" placeholder, so a nameless device is never
    // marked.
    info.is_default = default_name && name && *name == *default_name;
    infos.push_back(std::move(info));
  }
  return infos;
}

Result<float> test_microphone_level(const std::optional<std::string>& name) {
  auto chosen = find_recordable_device(name);
  if (!chosen) return std::move(chosen).take_error();

  struct Peak {
    std::mutex mutex;
    float value = 0.0f;
  };
  // The callback holds its own handle to the peak, so the value lives as long as either side needs
  // it.
  auto peak = std::make_shared<Peak>();
  auto on_data = [peak](const platform::InterleavedValues& buffer) {
    // The buffer is scanned before locking. Buffers peaking at 0.2, 0.5 and 0.3 leave 0.5.
    const float loudest = std::visit([](auto values) { return buffer_peak(values); }, buffer);
    std::lock_guard lock(peak->mutex);
    if (loudest > peak->value) peak->value = loudest;
  };
  auto stream = chosen->device->open_stream(chosen->config, std::move(on_data), on_stream_error);
  if (!stream) return std::move(stream).take_error();
  runtime::sleep_for(MIC_TEST_MILLIS);
  // The stream is released before the peak is read; if no buffer arrived, the level is 0.
  stream->reset();
  std::lock_guard lock(peak->mutex);
  return peak->value;
}

namespace {

// The shortest decimal form of the 32-bit value, so 0.1f is written 0.1, not 0.10000000149.
nlohmann::ordered_json float_number(float value) {
  return nlohmann::ordered_json(std::stod(fmt::format("{}", value)));
}

}  // namespace

Result<nlohmann::ordered_json> list_input_devices() {
  auto devices = runtime::await_result(runtime::spawn_blocking(list_devices));
  if (!devices) return std::move(devices).take_error();
  auto out = nlohmann::ordered_json::array();
  for (const auto& info : *devices) out.push_back(serialize_input_device_info(info));
  return out;
}

Result<nlohmann::ordered_json> test_microphone(const std::optional<std::string>& device) {
  auto level = runtime::await_result(
      runtime::spawn_blocking([device] { return test_microphone_level(device); }));
  if (!level) return std::move(level).take_error();
  // A float sample can be infinite, which JSON has no number for, so the answer is null.
  if (!std::isfinite(*level)) return nlohmann::ordered_json(nullptr);
  return float_number(*level);
}

}  // namespace talvora
