#pragma once
// The overlay window's state and the two events through which a capture reports to the pages.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/app.h"

namespace talvora {

inline constexpr char kOverlayLabel[] = "overlay";
inline constexpr char kCaptureEvent[] = "capture";
inline constexpr char kOverlayStateEvent[] = "overlay-state";

struct CaptureEvent {
  std::string state;  // "recording", "transcribing", "complete", "error" or "cancelled"
  std::optional<std::string> text;
  // With "error", its message; with "complete", why the dictation fell short (its rules not
  // applied, its row not stored), or none.
  std::optional<std::string> error;
};

struct OverlayStateEvent {
  std::string state;
};

nlohmann::ordered_json serialize_capture_event(const CaptureEvent& event);
nlohmann::ordered_json serialize_overlay_state_event(const OverlayStateEvent& event);

// Hides the overlay window; best effort.
void hide_overlay(const AppHandle& app);

// "idle" hides the overlay, any other state shows it; then `overlay-state` goes to every window.
// The overlay is never given the focus: the text is typed into the application that has it.
void apply_overlay_state(const AppHandle& app, const std::string& state);

// Sends `capture`; best effort.
void emit_capture(const AppHandle& app, const CaptureEvent& event);

// The commands `set_overlay_state` and `set_overlay_visible`.
void set_overlay_state(const AppHandle& app, const std::string& state);
void set_overlay_visible(const AppHandle& app, bool visible);

}  // namespace talvora
