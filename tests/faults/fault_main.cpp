// The fault tests enter a mount namespace of their own before any thread exists, so a test can
// fill or freeze its data folder with a mount that nobody else on the machine sees.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include "faults/private_mounts.h"

namespace talvora::testing {
namespace {

// Written once in main(), before any thread starts.
bool private_mounts = false;

bool enter_private_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Mounts made here must not travel back to the parent namespace.
  return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

bool private_mounts_available() {
  return private_mounts;
}

void enter_private_mounts() {
  private_mounts = enter_private_mount_namespace();
}

}  // namespace talvora::testing

int main(int argc, char** argv) {
  talvora::testing::enter_private_mounts();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
