// Preloaded into the native tests of the suites that cmake/tests.cmake names as starting no
// thread. The thread sanitizer does not run those suites, so a thread started there ends the run
// at once; GoogleTest's last "[ RUN ]" line names the test that started it.
#include <unistd.h>

#include <cstdlib>

extern "C" int pthread_create(unsigned long*, const void*, void* (*)(void*), void*) noexcept {
  static constexpr char kMessage[] =
      "\nthread_refusal: this test started a thread, but its suite is named in cmake/tests.cmake "
      "as starting none, and the thread sanitizer does not run it: take the suite off that list\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  std::abort();
}
