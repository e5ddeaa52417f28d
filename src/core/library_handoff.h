#pragma once
// What a library hands from one of its threads to another under locks of its own that the thread
// sanitizer cannot see (GLib's are futexes): the writes a thread made before `handed_over(p)` are
// seen by the thread that then calls `taken_over(p)`. Does nothing outside that sanitizer.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace talvora {

inline void handed_over([[maybe_unused]] void* p) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(p);
#endif
}

inline void taken_over([[maybe_unused]] void* p) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(p);
#endif
}

}  // namespace talvora
