#pragma once
// Owners of what Xlib hands out: a connection of our own, the lists Xlib allocates for us, the
// keyboard description and the modifier map.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "core/owner.h"

namespace talvora::platform {

using DisplayPtr = Owner<Display, XCloseDisplay>;

// Memory that Xlib allocated for the caller, such as the children listed by XQueryTree.
template <class T>
using XAllocated = Owner<T, XFree>;

// A keyboard description from XkbGetMap, freed with every component it holds.
inline void free_xkb_keyboard(XkbDescPtr desc) {
  XkbFreeKeyboard(desc, 0, True);
}
using KeyboardDescription = Owner<XkbDescRec, free_xkb_keyboard>;

using ModifierMap = Owner<XModifierKeymap, XFreeModifiermap>;

}  // namespace talvora::platform
