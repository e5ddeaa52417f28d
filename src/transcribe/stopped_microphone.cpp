#include "transcribe/stopped_microphone.h"

#include "core/runtime.h"
#include "db/db.h"
#include "transcribe/capture.h"
#include "transcribe/pipeline.h"

namespace talvora {
namespace {

void end_stopped_recording(const AppHandle& app, std::uint64_t ticket) {
  const auto end_hold = app.hold_end();
  auto& state = app.state<TranscribeState>();
  auto taken = take_stopped_recording(state, ticket);
  if (!taken) return;  // stopped or cancelled meanwhile: that took what had arrived
  (void)transcribe_taken(app, app.state<Db>(), state, std::move(taken), kMicrophoneStopped);
}

}  // namespace

void end_when_microphone_stops(const AppHandle& app, Recorder& recorder, std::uint64_t ticket) {
  // Heard on the sound server's thread, which must not wait: the ending runs as a task.
  recorder.on_failure([weak = app.weak(), ticket](const std::string&) {
    runtime::spawn([weak, ticket] {
      AppHandle app(weak.lock());
      if (app) end_stopped_recording(app, ticket);
    });
  });
}

}  // namespace talvora
