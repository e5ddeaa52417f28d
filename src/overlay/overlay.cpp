#include "overlay/overlay.h"

namespace talvora {

void hide_overlay(const AppHandle& app) {
  if (app.has_window(kOverlayLabel)) (void)app.window_op(kOverlayLabel, WindowOp::Hide);
}

}  // namespace talvora
