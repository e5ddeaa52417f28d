#pragma once
// How the C library's allocator holds memory the program has freed.

namespace talvora::platform {

// From now on every large buffer is mapped on its own and unmapped when freed. The C library
// otherwise raises the size from which it maps a buffer each time a large one is freed, so after
// one long dictation the next dictations' buffers come from memory it keeps: the program stays
// that much larger for the rest of its run. Once per process, before the large buffers; any
// thread.
void keep_large_buffers_mapped();

// Returns the allocator's free pages to the system, so that what a dictation freed does not stay
// resident. Any thread; takes a few milliseconds.
void release_free_memory();

}  // namespace talvora::platform
