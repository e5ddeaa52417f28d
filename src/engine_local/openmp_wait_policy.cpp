#include "engine_local/openmp_wait_policy.h"

#include <unistd.h>

#include <cstdlib>

namespace talvora {

void restart_with_passive_openmp_wait(char** argv) {
  // The user's own choice stands; after the new start the policy is set and this returns at once.
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not started again: go on with the runtime's default rather than hand it to child processes.
  unsetenv("OMP_WAIT_POLICY");
}

}  // namespace talvora
