// The fault tests enter a mount namespace of their own before any thread exists (see
// private_mount_namespace.cpp).
#include <gtest/gtest.h>

#include "faults/private_mounts.h"

int main(int argc, char** argv) {
  talvora::testing::enter_private_mounts();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
