#include "config/window_definitions.h"

namespace talvora {
namespace {

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Talvora";
  w.width = 1100;
  w.height = 740;
  w.min_width = 880;
  w.min_height = 580;
  w.center = true;
  w.decorations = false;  // the page draws its own title bar
  return w;
}

// Small, transparent, above everything and out of the taskbar; hidden until a capture starts.
WindowConfig overlay_window() {
  WindowConfig w;
  w.label = "overlay";
  w.url = "overlay.html";
  w.title = "Talvora Capture";
  w.width = 240;
  w.height = 88;
  w.resizable = false;
  w.focus = false;
  w.transparent = true;
  w.visible = false;
  w.decorations = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.shadow = false;
  return w;
}

}  // namespace

std::vector<WindowConfig> window_definitions() {
  return {main_window(), overlay_window()};
}

}  // namespace talvora
