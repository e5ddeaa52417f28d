#include "engine_local/openmp_wait_policy.h"
#include "lib/run.h"

int main(int, char** argv) {
  talvora::restart_with_passive_openmp_wait(argv);
  talvora::run();
}
