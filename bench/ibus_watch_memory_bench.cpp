// Memory and descriptors over many typings into a Qt window with IBus's module: each typing
// connects to IBus's bus to watch the module and closes the connection at its end. A real
// ibus-daemon on the test display; run inside the test environment:
//   scripts/with-test-env.sh build/ibus_watch_memory_bench [typings=1000]
// Prints the heap in use, the resident size and the open descriptors after every 100 typings;
// exits 1 when the last count is more than 1 MB of heap or any descriptor above the first.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/sound_env.h"
// After GoogleTest: Xlib's macros (None, Bool) break its headers.
#include "platform/typing/ibus_address.h"
#include "platform/typing/qt_ibus_module.h"
#include "support/input_method_daemon.h"

namespace {

constexpr double kAllowedHeapMb = 1;

double mb(std::size_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

long descriptors() {
  long count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvora;
  const int typings = argc > 1 ? std::atoi(argv[1]) : 1000;
  talvora::testing::InputMethodDaemon ibus(talvora::testing::InputMethodKind::ibus, "xkb:us::eng");
  if (!ibus.ready()) {
    std::fprintf(stderr, "IBus did not start\n");
    return 1;
  }
  const auto bus =
      platform::typing::ibus_address_for({"", ibus.config_home(), "", std::getenv("DISPLAY")});
  if (bus.found != platform::typing::IBusAddress::Found::socket) {
    std::fprintf(stderr, "no IBus address found\n");
    return 1;
  }
  const platform::typing::WaitsEnd never;
  std::size_t first_heap = 0;
  long first_descriptors = 0;
  bool flat = true;
  for (int i = 1; i <= typings; ++i) {
    if (!platform::typing::QtIBusModule::watch(bus.address, true, never)) {
      std::fprintf(stderr, "no watch made\n");
      return 1;
    }
    if (i % 100 != 0 && i != 1) continue;
    const std::size_t heap = mallinfo2().uordblks;
    const long open = descriptors();
    if (i == 1) {
      first_heap = heap;
      first_descriptors = open;
    }
    flat = mb(heap) - mb(first_heap) <= kAllowedHeapMb && open <= first_descriptors;
    std::printf("%5d typings: heap %7.2f MB, resident %7.2f MB, %ld descriptors\n", i, mb(heap),
                mb(resident_bytes()), open);
  }
  std::printf("%s\n", flat ? "flat" : "GROWS");
  return flat ? 0 : 1;
}
