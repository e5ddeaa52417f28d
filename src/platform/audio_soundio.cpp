// Microphone input over libsoundio, always on its PulseAudio backend: the automatic backend choice
// falls back to a dummy device that records silence, which must never pass for a microphone.
#include <fmt/format.h>
#include <soundio/soundio.h>

#include "platform/audio.h"

namespace talvora::platform {
namespace {

// About one WASAPI period; the server's own default holds up to two seconds back, which would
// delay the first samples and cut the end of every recording.
constexpr double kSoftwareLatencySeconds = 0.01;

// The general wording for libsoundio errors; build_error and start_error fall back to it for codes
// they have no words of their own for.
std::string backend_error(int err) {
  return fmt::format("A backend-specific error has occurred: {}", soundio_strerror(err));
}

// Wording for a failed open. A lost server reads like an unplugged device, since the caller loses
// the microphone either way; a code such as SoundIoErrorNoMem takes the default branch.
std::string build_error(int err) {
  switch (err) {
    case SoundIoErrorNoSuchDevice:
    case SoundIoErrorBackendDisconnected:
      return "The requested device is no longer available. For example, it has been unplugged.";
    case SoundIoErrorIncompatibleDevice:
    case SoundIoErrorIncompatibleBackend:
      return "The requested stream configuration is not supported by the device.";
    case SoundIoErrorInvalid:
      return "The requested device does not support this capability (invalid argument)";
    default:
      return backend_error(err);
  }
}

// Wording for a failed start. The format and layout were settled by the open, so just the two
// lost-device codes get a message of their own.
std::string start_error(int err) {
  if (err == SoundIoErrorNoSuchDevice || err == SoundIoErrorBackendDisconnected) {
    return "the device associated with the stream is no longer available";
  }
  return backend_error(err);
}

// Three native-endian formats have a counterpart. A device running at another one, such as 32-bit
// integers, yields Other, which to_soundio turns into SoundIoFormatInvalid, so opening a stream
// with that config fails.
SampleFormat from_soundio(SoundIoFormat format) {
  switch (format) {
    case SoundIoFormatFloat32NE:
      return SampleFormat::Float32;
    case SoundIoFormatS16NE:
      return SampleFormat::Signed16;
    case SoundIoFormatU16NE:
      return SampleFormat::Unsigned16;
    default:
      return SampleFormat::Other;
  }
}

SoundIoFormat to_soundio(SampleFormat format) {
  switch (format) {
    case SampleFormat::Float32:
      return SoundIoFormatFloat32NE;
    case SampleFormat::Signed16:
      return SoundIoFormatS16NE;
    case SampleFormat::Unsigned16:
      return SoundIoFormatU16NE;
    // Without a default label the compiler can warn here when SampleFormat gains a value.
    case SampleFormat::Other:
      break;
  }
  return SoundIoFormatInvalid;
}

// One server connection with its event thread; shared by the devices and streams made from it.
class Connection {
 public:
  // Takes ownership of sio. Copying is deleted because a second owner would destroy the same
  // handle again.
  explicit Connection(SoundIo* sio) : sio_(sio) {}
  // Runs when the last of the host, devices and streams sharing this connection lets go, in
  // whatever order they are dropped.
  ~Connection() { soundio_destroy(sio_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  SoundIo* get() const { return sio_; }

 private:
  SoundIo* sio_;
};

// One capture stream: open, then start, after which libsoundio calls the static callbacks on its
// own thread. They find the object through userdata, so it must keep its address for as long as
// stream_ exists.
class SoundioStream final : public InputStream {
 public:
  SoundioStream(std::shared_ptr<Connection> connection, DataCallback on_data,
                ErrorCallback on_error)
      : connection_(std::move(connection)),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}
  // Destroying the stream in the destructor's body ends the callbacks while on_data_, on_error_
  // and connection_ are still alive; members go after the body. stream_ is null if open was not
  // called or the creation failed.
  ~SoundioStream() override {
    if (stream_ != nullptr) soundio_instream_destroy(stream_);
  }
  SoundioStream(const SoundioStream&) = delete;
  SoundioStream& operator=(const SoundioStream&) = delete;

  // On failure stream_ may stay set, and the destructor frees it. Call this once per object: a
  // second call would overwrite the pointer and leak the first stream.
  Result<void> open(SoundIoDevice* device, const StreamConfig& config) {
    stream_ = soundio_instream_create(device);
    if (stream_ == nullptr) return make_error(backend_error(SoundIoErrorNoMem));
    stream_->userdata = this;
    stream_->format = to_soundio(config.format);
    stream_->sample_rate = static_cast<int>(config.sample_rate);
    const auto* layout = soundio_channel_layout_get_default(config.channels);
    // The device's own layout wins when its channel count fits, which keeps its channel positions.
    // Otherwise the library's default for that count is used; where none exists (null), the layout
    // stays as soundio_instream_create left it.
    if (device->current_layout.channel_count == config.channels) {
      stream_->layout = device->current_layout;
    } else if (layout != nullptr) {
      stream_->layout = *layout;
    }
    stream_->software_latency = kSoftwareLatencySeconds;
    stream_->name = "Talvora";
    stream_->read_callback = &SoundioStream::on_read;
    // libsoundio's default error callback aborts the process, so this one has to be in place
    // before the stream opens.
    stream_->error_callback = &SoundioStream::on_stream_error;
    if (int err = soundio_instream_open(stream_)) return make_error(build_error(err));
    // Read back from the opened stream, since the layout may not have come from the config; reads
    // index the channel areas by this count.
    channels_ = stream_->layout.channel_count;
    format_ = config.format;
    return {};
  }

  // Data can arrive on libsoundio's thread before this returns, so the callbacks must be ready for
  // use by then.
  Result<void> start() {
    if (int err = soundio_instream_start(stream_)) return make_error(start_error(err));
    return {};
  }

 private:
  // The minimum is of no interest, because read takes everything on offer up to the maximum.
  static void on_read(SoundIoInStream* in, int /*frame_count_min*/, int frame_count_max) {
    static_cast<SoundioStream*>(in->userdata)->read(frame_count_max);
  }

  static void on_stream_error(SoundIoInStream* in, int err) {
    static_cast<SoundioStream*>(in->userdata)->on_error_(backend_error(err));
  }

  // Empties the buffer piece by piece. soundio_instream_begin_read may lower frames below the
  // number asked for: with 480 available and 300 granted, the next round asks for 180.
  void read(int frames_available) {
    while (frames_available > 0) {
      int frames = frames_available;
      SoundIoChannelArea* areas = nullptr;
      if (int err = soundio_instream_begin_read(stream_, &areas, &frames)) {
        on_error_(backend_error(err));
        return;
      }
      // Without this return a grant of zero frames would leave frames_available unchanged and the
      // loop would spin.
      if (frames == 0) return;
      if (areas != nullptr) deliver(areas, frames);  // none: a hole in the capture, skipped
      // Needed after a hole too, as it drops the frames so that the next round moves on. The area
      // pointers end with it, so deliver must be finished by now.
      if (int err = soundio_instream_end_read(stream_)) {
        on_error_(backend_error(err));
        return;
      }
      frames_available -= frames;
    }
  }

  // Whether the areas describe one packed block. For stereo floats that means a step of 8 bytes
  // for both channels, and channel 1 starting 4 bytes after channel 0.
  bool interleaved(const SoundIoChannelArea* areas) const {
    for (int c = 0; c < channels_; ++c) {
      if (areas[c].step != stream_->bytes_per_frame ||
          areas[c].ptr != areas[0].ptr + c * stream_->bytes_per_sample) {
        return false;
      }
    }
    return true;
  }

  // Hands the samples on as interleaved T, which must be the type matching format_. Packed input
  // is passed in place, so the span is good only during the callback; other layouts are copied
  // first.
  template <class T>
  void deliver_as(const SoundIoChannelArea* areas, int frames) {
    // Widening frames before the product keeps the multiplication out of int.
    const std::size_t values = static_cast<std::size_t>(frames) * channels_;
    if (interleaved(areas)) {
      on_data_(std::span<const T>(reinterpret_cast<const T*>(areas[0].ptr), values));
      return;
    }
    std::vector<T> copy(values);
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels_; ++c) {
        // Each area has its own start and step in bytes. In stereo, frame 2 of channel 1 lands at
        // index 2 * 2 + 1 = 5.
        copy[f * channels_ + c] = *reinterpret_cast<const T*>(areas[c].ptr + f * areas[c].step);
      }
    }
    on_data_(std::span<const T>(copy));
  }

  void deliver(const SoundIoChannelArea* areas, int frames) {
    switch (format_) {
      case SampleFormat::Float32:
        return deliver_as<float>(areas, frames);
      case SampleFormat::Signed16:
        return deliver_as<std::int16_t>(areas, frames);
      case SampleFormat::Unsigned16:
        return deliver_as<std::uint16_t>(areas, frames);
      case SampleFormat::Other:
        return;
    }
  }

  // Shared, so a stream keeps the server connection even after its device and host are gone.
  std::shared_ptr<Connection> connection_;  // outlives the stream: destroyed after it
  DataCallback on_data_;
  ErrorCallback on_error_;
  SoundIoInStream* stream_ = nullptr;
  int channels_ = 1;
  SampleFormat format_ = SampleFormat::Other;
};

class SoundioDevice final : public InputDevice {
 public:
  // Takes over one reference to the device, which the destructor gives back before connection_ is
  // released.
  SoundioDevice(std::shared_ptr<Connection> connection, SoundIoDevice* device)
      : connection_(std::move(connection)), device_(device) {}
  ~SoundioDevice() override { soundio_device_unref(device_); }
  SoundioDevice(const SoundioDevice&) = delete;
  SoundioDevice& operator=(const SoundioDevice&) = delete;

  std::optional<std::string> name() const override {
    if (device_->name == nullptr) return std::nullopt;
    return std::string(device_->name);
  }

  Result<StreamConfig> default_config() const override {
    if (device_->aim != SoundIoDeviceAimInput) {
      return make_error("The requested stream type is not supported by the device.");
    }
    // After a failed probe the device's layout, rate and format cannot be relied on, so the error
    // is returned before they are read.
    if (device_->probe_error != SoundIoErrorNone) {
      return make_error(backend_error(device_->probe_error));
    }
    StreamConfig config;
    config.channels = static_cast<std::uint16_t>(device_->current_layout.channel_count);
    config.sample_rate = static_cast<std::uint32_t>(device_->sample_rate_current);
    config.format = from_soundio(device_->current_format);
    return config;
  }

  Result<std::unique_ptr<InputStream>> open_stream(const StreamConfig& config, DataCallback on_data,
                                                   ErrorCallback on_error) override {
    // Held by unique_ptr from the start: a failed open or start returns early and frees the
    // half-made stream, and moving the pointer leaves the object where userdata points.
    auto stream =
        std::make_unique<SoundioStream>(connection_, std::move(on_data), std::move(on_error));
    if (auto opened = stream->open(device_, config); !opened) {
      return std::move(opened).take_error();
    }
    if (auto started = stream->start(); !started) return std::move(started).take_error();
    return std::unique_ptr<InputStream>(std::move(stream));
  }

 private:
  std::shared_ptr<Connection> connection_;
  SoundIoDevice* device_;
};

class SoundioHost final : public AudioHost {
 public:
  explicit SoundioHost(std::shared_ptr<Connection> connection)
      : connection_(std::move(connection)) {}

  // Lists the devices found by the flush in connect_audio_host. Nothing in this class flushes
  // again, so the count and the indexes used with it stay consistent.
  Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() override {
    const int count = soundio_input_device_count(connection_->get());
    // A negative count means there is no device list at all, unlike 0, which gives an empty
    // vector.
    if (count < 0) return make_error(backend_error(SoundIoErrorBackendDisconnected));
    std::vector<std::unique_ptr<InputDevice>> devices;
    devices.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) devices.push_back(device_at(i));
    return devices;
  }

  Result<std::unique_ptr<InputDevice>> default_input_device() override {
    const int index = soundio_default_input_device_index(connection_->get());
    if (index < 0) return make_error("no default input device");
    return device_at(index);
  }

 private:
  // soundio_get_input_device returns a new reference, and SoundioDevice becomes its owner. The
  // index must be within the current list.
  std::unique_ptr<InputDevice> device_at(int index) {
    return std::make_unique<SoundioDevice>(connection_,
                                           soundio_get_input_device(connection_->get(), index));
  }

  std::shared_ptr<Connection> connection_;
};

// Replaces the library's default, which prints a warning to stderr when a thread gets no real-time
// priority.
void ignore_rtprio_warning() {}
// Only reported from soundio_flush_events/wait_events; the library's default would end the
// process. Running streams learn of a lost server through their error callback instead.
void ignore_backend_disconnect(SoundIo*, int) {}

}  // namespace

Result<std::unique_ptr<AudioHost>> connect_audio_host() {
  SoundIo* sio = soundio_create();
  if (sio == nullptr) return make_error(backend_error(SoundIoErrorNoMem));
  // From here on the early return below destroys the handle too.
  auto connection = std::make_shared<Connection>(sio);
  // The name and both callbacks are set before connecting, so that they already apply while the
  // connection is made.
  sio->app_name = "Talvora";
  sio->emit_rtprio_warning = &ignore_rtprio_warning;
  sio->on_backend_disconnect = &ignore_backend_disconnect;
  if (int err = soundio_connect_backend(sio, SoundIoBackendPulseAudio)) {
    return make_error(backend_error(err));
  }
  soundio_flush_events(sio);  // waits for the first device scan
  return std::unique_ptr<AudioHost>(std::make_unique<SoundioHost>(std::move(connection)));
}

}  // namespace talvora::platform
