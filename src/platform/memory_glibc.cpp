#include <malloc.h>

#include "platform/memory.h"

namespace talvora::platform {
namespace {

// The C library's own starting value, kept fixed from here on.
constexpr int kMapFromBytes = 128 * 1024;

}  // namespace

void keep_large_buffers_mapped() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, kMapFromBytes);
  mallopt(M_TRIM_THRESHOLD, kMapFromBytes);
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace talvora::platform
