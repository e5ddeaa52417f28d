#pragma once
#include "shell/app.h"

namespace talvora {

inline constexpr char kOverlayLabel[] = "overlay";

// Hides the overlay window; best effort.
void hide_overlay(const AppHandle& app);

}  // namespace talvora
