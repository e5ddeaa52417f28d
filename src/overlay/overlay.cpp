#include "overlay/overlay.h"

#include "core/json_optional.h"

namespace talvora {
namespace {

void overlay_window_op(const AppHandle& app, WindowOp op) {
  if (app.has_window(kOverlayLabel)) (void)app.window_op(kOverlayLabel, op);
}

}  // namespace

nlohmann::ordered_json serialize_capture_event(const CaptureEvent& event) {
  nlohmann::ordered_json out;
  out["state"] = event.state;
  out["text"] = json_or_null(event.text);
  out["error"] = json_or_null(event.error);
  return out;
}

nlohmann::ordered_json serialize_overlay_state_event(const OverlayStateEvent& event) {
  nlohmann::ordered_json out;
  out["state"] = event.state;
  return out;
}

void hide_overlay(const AppHandle& app) {
  overlay_window_op(app, WindowOp::Hide);
}

void apply_overlay_state(const AppHandle& app, const std::string& state) {
  // Showing is enough: the shell maps the overlay without taking the focus, and asking for the
  // focus here would steal it from the window the transcript is typed into.
  overlay_window_op(app, state == "idle" ? WindowOp::Hide : WindowOp::Show);
  app.emit(kOverlayStateEvent, serialize_overlay_state_event({state}));
}

void emit_capture(const AppHandle& app, const CaptureEvent& event) {
  app.emit(kCaptureEvent, serialize_capture_event(event));
}

void set_overlay_state(const AppHandle& app, const std::string& state) {
  apply_overlay_state(app, state);
}

void set_overlay_visible(const AppHandle& app, bool visible) {
  overlay_window_op(app, visible ? WindowOp::Show : WindowOp::Hide);
}

}  // namespace talvora
