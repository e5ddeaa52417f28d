#pragma once
// The keys held down on every keyboard device of the X server, the XTest device and the
// stand-in for the physical keyboard alike: what a typing must leave as it found it.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>

#include <string>
#include <vector>

#include "core/owner.h"

namespace talvora::testing {

inline void close_device_list(XDeviceInfo* list) {
  XFreeDeviceList(list);
}
using DeviceList = Owner<XDeviceInfo, close_device_list>;

// Every key down on every keyboard device, named "device: key".
inline std::vector<std::string> keys_down_on_every_keyboard(Display* d) {
  std::vector<std::string> down;
  int count = 0;
  DeviceList list(XListInputDevices(d, &count));
  for (int i = 0; i < count; ++i) {
    if (list.get()[i].use != IsXExtensionKeyboard) continue;
    XDevice* device = XOpenDevice(d, list.get()[i].id);
    if (device == nullptr) continue;
    if (XDeviceState* state = XQueryDeviceState(d, device)) {
      XInputClass* input = state->data;
      for (int c = 0; c < state->num_classes; ++c) {
        if (input->c_class == KeyClass) {
          const auto* keys = reinterpret_cast<XKeyState*>(input);
          for (int kc = 8; kc < 256; ++kc) {
            if ((keys->keys[kc / 8] & (1 << (kc % 8))) == 0) continue;
            const char* name =
                XKeysymToString(XkbKeycodeToKeysym(d, static_cast<KeyCode>(kc), 0, 0));
            down.push_back(std::string(list.get()[i].name) + ": " + (name ? name : "?"));
          }
        }
        input = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(input) + input->length);
      }
      XFreeDeviceState(state);
    }
    XCloseDevice(d, device);
  }
  return down;
}

}  // namespace talvora::testing
