#pragma once
// Owning handles for GLib and WebKit objects, so every reference taken is released once.
#include <glib-object.h>

#include "core/owner.h"

namespace talvora {

template <class T>
using GObjectPtr = Owner<T, g_object_unref>;

// Takes over a reference the caller already owns.
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Takes a new reference of its own.
template <class T>
GObjectPtr<T> retain(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

using GCharPtr = Owner<char, g_free>;
using GErrorPtr = Owner<GError, g_error_free>;
using GBytesPtr = Owner<GBytes, g_bytes_unref>;

}  // namespace talvora
