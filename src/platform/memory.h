#pragma once
// How the C library's allocator holds memory the program has freed.

namespace talvora::platform {

// From now on every large buffer is mapped on its own and unmapped when freed, and free memory at
// the top of the heap goes back to the system. The C library otherwise raises the size from which
// it maps a buffer each time a large one is freed, so after one long dictation the next
// dictations' buffers come from memory it keeps: the program would stay that much larger for the
// rest of its run. Once per process, before the large buffers; any thread.
void keep_large_buffers_mapped();

// Returns the free pages inside the allocator's heaps to the system, so that what a long
// dictation freed does not stay resident. Any thread; may take some tens of milliseconds.
void release_free_memory();

}  // namespace talvora::platform
