// Microphone input straight over libpulse's threaded main loop. Every wait for the server has a
// deadline: a server that stops answering, a stream that never becomes ready or a source that
// vanishes between being listed and being recorded ends in an error text, never in a hang.
#include "platform/audio_pulse.h"

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace talvora::platform {
namespace {

// About one WASAPI period; the server's own default holds up to two seconds back, which would
// delay the first samples and cut the end of every recording.
constexpr auto kFragment = std::chrono::milliseconds(10);

constexpr char kStreamDeviceGone[] = "the device associated with the stream is no longer available";
constexpr char kConfigRefused[] =
    "The requested stream configuration is not supported by the device.";

std::string backend_error(int pa_error) {
  return fmt::format("A backend-specific error has occurred: {}", pa_strerror(pa_error));
}

SampleFormat from_pulse(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_FLOAT32NE:
      return SampleFormat::Float32;
    case PA_SAMPLE_S16NE:
      return SampleFormat::Signed16;
    default:
      return SampleFormat::Other;  // the server has no unsigned 16-bit format
  }
}

void signal_loop(pa_threaded_mainloop* loop) {
  pa_threaded_mainloop_signal(loop, 0);
}

// One server connection with its event thread; shared by the devices and streams made from it.
// Everything that touches the context or a stream holds the loop's lock.
class Connection {
 public:
  static Result<std::shared_ptr<Connection>> open(ServerWaits waits) {
    auto connection = std::shared_ptr<Connection>(new Connection(std::move(waits)));
    if (connection->loop_ == nullptr || connection->context_ == nullptr) {
      return make_error(backend_error(PA_ERR_INTERNAL));
    }
    if (auto connected = connection->connect(); !connected)
      return std::move(connected).take_error();
    return connection;
  }

  ~Connection() {
    if (loop_ == nullptr) return;
    if (context_ != nullptr) {
      {
        Lock lock(*this);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
      }
    }
    if (started_) pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  class Lock {
   public:
    explicit Lock(const Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  pa_context* context() const { return context_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  int last_error() const { return pa_context_errno(context_); }

  // With the lock held: waits until `done` holds or the server has had the wait's length to get
  // there. The timer alone decides when the time is up: a second clock reading here would lie
  // later than the timer's, and the wait it woke would go back to sleep with nothing left to
  // wake it.
  bool wait_until(const std::function<bool()>& done) const {
    if (done()) return true;
    Deadline deadline{loop_};
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + std::chrono::microseconds(waits_.length).count(),
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
          auto* d = static_cast<Deadline*>(data);
          d->passed = true;
          signal_loop(d->loop);
        },
        &deadline);
    if (timer == nullptr) return false;
    if (waits_.after_deadline_set) waits_.after_deadline_set();
    bool met = done();
    while (!met && !deadline.passed) {
      pa_threaded_mainloop_wait(loop_);
      met = done();
    }
    pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return met;
  }

  // With the lock held: waits for an operation's callbacks to finish.
  Result<void> finish(pa_operation* op) const {
    if (op == nullptr) return make_error(backend_error(last_error()));
    pa_operation_set_state_callback(
        op,
        [](pa_operation*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); },
        loop_);
    const bool settled =
        wait_until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!settled) pa_operation_cancel(op);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    if (done) return {};
    return make_error(failure_text(!settled));
  }

  // The server's error, or a time-out when it simply did not answer.
  std::string failure_text(bool timed_out) const {
    return backend_error(timed_out ? PA_ERR_TIMEOUT : last_error());
  }

 private:
  // Set by the timer on the loop's thread and read by the waiting thread, both under the lock.
  struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
  };

  explicit Connection(ServerWaits waits)
      : waits_(std::move(waits)), loop_(pa_threaded_mainloop_new()) {
    if (loop_ == nullptr) return;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Talvora");
  }

  Result<void> connect() {
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); },
        loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return make_error(backend_error(last_error()));
    }
    if (pa_threaded_mainloop_start(loop_) < 0) return make_error(backend_error(PA_ERR_INTERNAL));
    started_ = true;
    Lock lock(*this);
    const bool settled = wait_until([this] {
      const auto state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (settled && pa_context_get_state(context_) == PA_CONTEXT_READY) return {};
    return make_error(failure_text(!settled));
  }

  ServerWaits waits_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
};

// What the server says of one source.
struct SourceInfo {
  std::string id;  // the server's name, which streams connect to
  std::string description;
  pa_sample_spec spec{};
  pa_channel_map map{};
};

class PulseStream final : public InputStream {
 public:
  PulseStream(std::shared_ptr<Connection> connection, DataCallback on_data, ErrorCallback on_error)
      : connection_(std::move(connection)),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}
  ~PulseStream() override {
    if (stream_ == nullptr) return;
    Connection::Lock lock(*connection_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);  // does not wait for the server
    pa_stream_unref(stream_);
  }
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  Result<void> open(const SourceInfo& source, const StreamConfig& config) {
    pa_sample_spec spec{};
    switch (config.format) {
      case SampleFormat::Float32:
        spec.format = PA_SAMPLE_FLOAT32NE;
        break;
      case SampleFormat::Signed16:
        spec.format = PA_SAMPLE_S16NE;
        break;
      default:
        return make_error(kConfigRefused);
    }
    spec.rate = config.sample_rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    if (!pa_sample_spec_valid(&spec)) return make_error(kConfigRefused);
    const pa_channel_map* map = source.map.channels == spec.channels ? &source.map : nullptr;
    format_ = config.format;
    channels_ = config.channels;
    bytes_per_frame_ = pa_frame_size(&spec);

    Connection::Lock lock(*connection_);
    stream_ = pa_stream_new(connection_->context(), "Talvora", &spec, map);
    if (stream_ == nullptr) return make_error(backend_error(connection_->last_error()));
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseStream::on_readable, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(std::chrono::microseconds(kFragment).count(), &spec));
    if (pa_stream_connect_record(stream_, source.id.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      return make_error(start_error());
    }
    // A source removed since it was listed makes the stream fail; one the server never readies
    // ends with the time-out.
    const bool settled = connection_->wait_until([this] {
      const auto state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) return make_error(connection_->failure_text(true));
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return make_error(start_error());
    ready_ = true;
    return {};
  }

  // The server's timing answer says how much it has captured that this side has not read yet;
  // the wait lasts until the read callback has taken that much in. A failed query or a stream
  // that fails meanwhile leaves the stream's own error callback to tell.
  void take_in_captured() override {
    if (stream_ == nullptr || !ready_) return;
    Connection::Lock lock(*connection_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    Backlog backlog{this};
    const auto answered = connection_->finish(
        pa_stream_update_timing_info(stream_, &PulseStream::on_timing, &backlog));
    if (!answered || backlog.owed <= 0) return;
    connection_->wait_until([&] {
      return consumed_ - backlog.consumed_at_answer >= static_cast<std::uint64_t>(backlog.owed) ||
             pa_stream_get_state(stream_) != PA_STREAM_READY;
    });
  }

 private:
  std::string start_error() const {
    const int error = connection_->last_error();
    if (error == PA_ERR_NOENTITY || error == PA_ERR_CONNECTIONTERMINATED) return kStreamDeviceGone;
    return backend_error(error);
  }

  // On the loop's thread, with its lock held.
  static void on_state(pa_stream* stream, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    signal_loop(s->connection_->loop());
    // Failures while starting are answered by `open`; only a running stream reports here.
    if (s->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
      s->on_error_(backend_error(s->connection_->last_error()));
    }
  }

  // What the server had captured and this side had not read when it answered a timing query.
  struct Backlog {
    PulseStream* stream;
    std::int64_t owed = 0;
    std::uint64_t consumed_at_answer = 0;
  };

  // On the loop's thread, with its lock held; the indexes are those of the answer.
  static void on_timing(pa_stream* stream, int success, void* data) {
    auto* backlog = static_cast<Backlog*>(data);
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing != nullptr && !timing->read_index_corrupt && !timing->write_index_corrupt) {
      backlog->owed = timing->write_index - timing->read_index;
    }
    backlog->consumed_at_answer = backlog->stream->consumed_;
  }

  static void on_readable(pa_stream* stream, std::size_t, void* self) {
    static_cast<PulseStream*>(self)->read(stream);
  }

  void read(pa_stream* stream) {
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0) {
        on_error_(backend_error(connection_->last_error()));
        return;
      }
      if (bytes == 0) break;
      if (data != nullptr) deliver(data, bytes);  // none: a hole in the capture, skipped
      pa_stream_drop(stream);
      consumed_ += bytes;
    }
    signal_loop(connection_->loop());  // a stop may be waiting to have it all
  }

  template <class T>
  void deliver_as(const void* data, std::size_t bytes) {
    const std::size_t values = bytes / bytes_per_frame_ * channels_;
    on_data_(std::span<const T>(static_cast<const T*>(data), values));
  }

  void deliver(const void* data, std::size_t bytes) {
    switch (format_) {
      case SampleFormat::Float32:
        return deliver_as<float>(data, bytes);
      case SampleFormat::Signed16:
        return deliver_as<std::int16_t>(data, bytes);
      default:
        return;
    }
  }

  std::shared_ptr<Connection> connection_;  // outlives the stream: destroyed after it
  DataCallback on_data_;
  ErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  std::uint64_t consumed_ = 0;  // bytes read from the server, holes included; under the loop's lock
  SampleFormat format_ = SampleFormat::Other;
  std::uint16_t channels_ = 1;
  std::size_t bytes_per_frame_ = 1;
};

class PulseDevice final : public InputDevice {
 public:
  PulseDevice(std::shared_ptr<Connection> connection, SourceInfo source)
      : connection_(std::move(connection)), source_(std::move(source)) {}

  std::optional<std::string> name() const override { return source_.description; }

  Result<StreamConfig> default_config() const override {
    StreamConfig config;
    config.channels = source_.spec.channels;
    config.sample_rate = source_.spec.rate;
    config.format = from_pulse(source_.spec.format);
    return config;
  }

  Result<std::unique_ptr<InputStream>> open_stream(const StreamConfig& config, DataCallback on_data,
                                                   ErrorCallback on_error) override {
    auto stream =
        std::make_unique<PulseStream>(connection_, std::move(on_data), std::move(on_error));
    if (auto opened = stream->open(source_, config); !opened) return std::move(opened).take_error();
    return std::unique_ptr<InputStream>(std::move(stream));
  }

 private:
  std::shared_ptr<Connection> connection_;
  SourceInfo source_;
};

class PulseHost final : public AudioHost {
 public:
  explicit PulseHost(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

  Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() override {
    auto sources = list_sources();
    if (!sources) return std::move(sources).take_error();
    std::vector<std::unique_ptr<InputDevice>> devices;
    devices.reserve(sources->size());
    for (auto& source : *sources) {
      devices.push_back(std::make_unique<PulseDevice>(connection_, std::move(source)));
    }
    return devices;
  }

  Result<std::unique_ptr<InputDevice>> default_input_device() override {
    auto name = default_source_name();
    if (!name) return std::move(name).take_error();
    if (name->empty()) return make_error("no default input device");
    auto sources = list_sources();
    if (!sources) return std::move(sources).take_error();
    for (auto& source : *sources) {
      if (source.id == *name) {
        return std::unique_ptr<InputDevice>(
            std::make_unique<PulseDevice>(connection_, std::move(source)));
      }
    }
    return make_error("no default input device");
  }

 private:
  // A query the server answered with an error (libpulse's own time-out among them) still ends
  // as a finished operation; its callback is the only one to learn of the failure.
  struct Listing {
    std::vector<SourceInfo> sources;
    bool failed = false;
  };

  Result<std::vector<SourceInfo>> list_sources() {
    Listing listing;
    Connection::Lock lock(*connection_);
    pa_operation* op = pa_context_get_source_info_list(
        connection_->context(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
          auto* l = static_cast<Listing*>(data);
          if (eol < 0) l->failed = true;
          if (eol == 0 && info != nullptr) {
            l->sources.push_back({info->name ? info->name : "",
                                  info->description ? info->description : "", info->sample_spec,
                                  info->channel_map});
          }
        },
        &listing);
    if (auto finished = connection_->finish(op); !finished) return std::move(finished).take_error();
    if (listing.failed) return make_error(connection_->failure_text(false));
    return std::move(listing.sources);
  }

  struct ServerAnswer {
    std::string default_source;
    bool failed = false;
  };

  Result<std::string> default_source_name() {
    ServerAnswer answer;
    Connection::Lock lock(*connection_);
    pa_operation* op = pa_context_get_server_info(
        connection_->context(),
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* a = static_cast<ServerAnswer*>(data);
          if (info == nullptr) {
            a->failed = true;
          } else if (info->default_source_name != nullptr) {
            a->default_source = info->default_source_name;
          }
        },
        &answer);
    if (auto finished = connection_->finish(op); !finished) return std::move(finished).take_error();
    if (answer.failed) return make_error(connection_->failure_text(false));
    return std::move(answer.default_source);
  }

  std::shared_ptr<Connection> connection_;
};

}  // namespace

Result<std::unique_ptr<AudioHost>> connect_pulse_host(ServerWaits waits) {
  auto connection = Connection::open(std::move(waits));
  if (!connection) return std::move(connection).take_error();
  return std::unique_ptr<AudioHost>(std::make_unique<PulseHost>(std::move(*connection)));
}

Result<std::unique_ptr<AudioHost>> connect_audio_host() {
  return connect_pulse_host({});
}

}  // namespace talvora::platform
