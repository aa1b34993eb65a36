// The client secret leaves the process's environment block, not only the C
// library's list: /proc/PID/environ, which shows the block the process
// started with, no longer holds it. The block is a process's own start-up
// state, so the test runs its other half in a fresh copy of this program
// started with the secret.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process_guard.hpp"

extern char** environ;

namespace {

constexpr const char* kChildMark = "TARVO_TEST_SECRET_CHILD";
constexpr const char* kSecretValue = "s3cr3t-in-the-start-up-block";

std::string own_environ_block() {
  std::ifstream in("/proc/self/environ", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The half that runs in the copy started with the secret.
TEST(SecretEnvironment, ChildSide) {
  if (!std::getenv(kChildMark)) GTEST_SKIP() << "runs in the copy started by LeavesTheBlock";
  const char* name = platform::kSecretVariables[0];
  ASSERT_NE(own_environ_block().find(kSecretValue), std::string::npos);
  platform::remove_from_environment(name);
  EXPECT_EQ(std::getenv(name), nullptr);
  EXPECT_EQ(own_environ_block().find(kSecretValue), std::string::npos);
  for (const auto& entry : platform::child_environment()) {
    EXPECT_EQ(entry.find(kSecretValue), std::string::npos);
  }
}

TEST(SecretEnvironment, LeavesTheBlock) {
  const std::string secret = std::string(platform::kSecretVariables[0]) + "=" + kSecretValue;
  const std::string mark = std::string(kChildMark) + "=1";
  const char* child_env[] = {secret.c_str(), mark.c_str(), nullptr};
  const char* argv[] = {"/proc/self/exe", "--gtest_filter=SecretEnvironment.ChildSide", nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char* const*>(argv),
                        const_cast<char* const*>(child_env)),
            0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
