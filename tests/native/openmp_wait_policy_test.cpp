#include "engine_local/openmp_wait_policy.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace talvora {
namespace {

// Runs in the process started again by the test below, with the arguments it was given.
TEST(OpenMpWaitPolicyRestarted, DISABLED_SeesThePassivePolicy) {
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  ASSERT_NE(policy, nullptr);
  EXPECT_STREQ(policy, "passive");
}

// The exit status of a child that clears the variables (unless `user_policy` is given) and calls
// the start-up step with arguments that run the test above; 3 when the step returned.
int restart_in_child(const char* user_policy) {
  const pid_t pid = fork();
  if (pid == 0) {
    unsetenv("OMP_WAIT_POLICY");
    unsetenv("GOMP_SPINCOUNT");
    if (user_policy != nullptr) setenv("OMP_WAIT_POLICY", user_policy, 1);
    std::string filter = "--gtest_filter=OpenMpWaitPolicyRestarted.*";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string name = "talvora_tests";
    char* argv[] = {name.data(), filter.data(), disabled.data(), nullptr};
    restart_with_passive_openmp_wait(argv);
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OpenMpWaitPolicy, WithoutTheUsersChoiceTheProgramStartsAgainPassive) {
  EXPECT_EQ(restart_in_child(nullptr), 0);
}

TEST(OpenMpWaitPolicy, TheUsersChoiceStandsAndNothingStartsAgain) {
  EXPECT_EQ(restart_in_child("active"), 3);
}

}  // namespace
}  // namespace talvora
