/*
 * Orders starts against stops and cancels by ticket. A PendingStart draws a ticket and stays
 * pending until done(); a stop or cancel passes the latest ticket it saw, waits for pending starts
 * up to it, then takes what they stored. store_recording compares its ticket with ended_through,
 * so a start overtaken by its stop drops its recorder. order_mutex guards the tickets,
 * recorder_mutex the recording and its marks, started_at_mutex the start instant; none is held
 * while another is taken.
 */
#include "transcribe/capture.h"

#include <algorithm>
#include <utility>

#include "overlay/overlay.h"
#include "transcribe/stopped_microphone.h"

namespace talvora {

PendingStart::PendingStart(TranscribeState& state) : state_(state) {
  std::lock_guard lock(state_.order_mutex);
  // Drawn and inserted under one lock, so a stop that reads this ticket also finds it pending.
  ticket_ = ++state_.latest_start;
  state_.pending_starts.insert(ticket_);
}

void PendingStart::done() {
  // The destructor calls done() again after an explicit call; the exchange makes that second call
  // do nothing.
  if (!std::exchange(pending_, false)) return;
  {
    std::lock_guard lock(state_.order_mutex);
    state_.pending_starts.erase(ticket_);
  }
  state_.order_changed.notify_all();
}

std::uint64_t starts_sent_so_far(TranscribeState& state) {
  std::lock_guard lock(state.order_mutex);
  return state.latest_start;
}

namespace {

void wait_for_starts_through(TranscribeState& state, std::uint64_t through) {
  std::unique_lock lock(state.order_mutex);
  // begin() must be the smallest ticket. With through 3, pending {2, 4} waits and {4} goes on. A
  // timeout goes on the same way, leaving ended_through to turn the late start away.
  state.order_changed.wait_for(lock, kPendingStartWait, [&] {
    return state.pending_starts.empty() || *state.pending_starts.begin() > through;
  });
}

}  // namespace

TakenRecording take_recording_through(TranscribeState& state, std::uint64_t through) {
  wait_for_starts_through(state, through);
  std::lock_guard lock(state.recorder_mutex);
  // max keeps a stop with an older ticket from lowering the mark.
  state.ended_through = std::max(state.ended_through, through);
  if (!state.recorder || state.recorder_ticket > through) {
    TakenRecording none;
    // Reading the mark also clears it, so only one stop is told that the microphone ended the
    // recording; 0 means no mark.
    const auto stopped = std::exchange(state.microphone_stopped_ticket, 0);
    none.microphone_stopped = !state.recorder && stopped != 0 && stopped <= through;
    return none;
  }
  return {std::move(state.recorder), std::move(state.recorder_inputs)};
}

TakenRecording take_stopped_recording(TranscribeState& state, std::uint64_t ticket) {
  wait_for_starts_through(state, ticket);
  std::lock_guard lock(state.recorder_mutex);
  if (!state.recorder || state.recorder_ticket != ticket) return {};
  // Left for a later stop, which then reports the stopped microphone instead of "no capture
  // running".
  state.microphone_stopped_ticket = ticket;
  return {std::move(state.recorder), std::move(state.recorder_inputs)};
}

bool store_recording(TranscribeState& state, std::unique_ptr<Recorder> recorder,
                     DictationInputs inputs, std::uint64_t ticket) {
  std::shared_ptr<Recorder> dropped;
  bool stored = false;
  {
    std::lock_guard lock(state.recorder_mutex);
    // Ended by a stop or cancel already, or a start sent after this one is recording: the page
    // wants that later recording, so this one gives way.
    if (ticket <= state.ended_through || (state.recorder && state.recorder_ticket > ticket)) {
      dropped = std::move(recorder);
    } else {
      dropped = std::exchange(state.recorder, std::move(recorder));
      state.recorder_inputs = std::move(inputs);
      state.recorder_ticket = ticket;
      state.microphone_stopped_ticket = 0;
      stored = true;
    }
  }
  dropped.reset();  // stopping a stream waits for the sound server: outside the lock
  if (!stored) return false;
  // Read before locking, so a wait for the mutex does not shift the start instant.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(state.started_at_mutex);
  state.started_at = now;
  return true;
}

Result<ConfiguredRecording> open_configured_recorder(const Db& db) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  auto inputs = read_dictation_inputs(*pool);
  if (!inputs) return std::move(inputs).take_error();
  auto recorder = start_recording(inputs->settings.input_device);
  if (!recorder) return std::move(recorder).take_error();
  return ConfiguredRecording{std::move(*recorder), std::move(*inputs)};
}

Result<void> start_capture(const AppHandle& app, TranscribeState& state, const Db& db,
                           PendingStart& start) {
  {
    std::lock_guard lock(state.recorder_mutex);
    // An early refusal before the device is opened; the lock is released again, so store_recording
    // still decides by ticket.
    if (state.recorder) return make_error("capture already running");
  }
  auto opened = open_configured_recorder(db);
  if (!opened) return std::move(opened).take_error();
  // Registered before storing, so an early failure is not missed: its task waits in
  // take_stopped_recording while this start is pending.
  end_when_microphone_stops(app, *opened->recorder, start.ticket());
  // Ended before it could record: its stop or cancel has answered already, nothing to show.
  if (!store_recording(state, std::move(opened->recorder), std::move(opened->inputs),
                       start.ticket())) {
    return {};
  }
  apply_overlay_state(app, "recording");
  emit_capture(app, {"recording", std::nullopt, std::nullopt});
  return {};
}

Result<void> cancel_capture(const AppHandle& app, TranscribeState& state, std::uint64_t through) {
  TakenRecording taken = take_recording_through(state, through);
  if (taken) {
    // Only with the recording: a later start's recording keeps its start instant.
    std::lock_guard lock(state.started_at_mutex);
    state.started_at.reset();
  }
  taken.recorder.reset();  // the stream stops and the samples are discarded
  apply_overlay_state(app, "idle");
  emit_capture(app, {"cancelled", std::nullopt, std::nullopt});
  return {};
}

}  // namespace talvora
