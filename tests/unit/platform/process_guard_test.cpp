// The process's own guards, each tried in a forked child so that this test
// program keeps its limits and stays debuggable; the peer check on real
// local sockets, with a peer of another user when the test runs as root.
#include "platform/process_guard.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/browser.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

// Runs `body` in a child process; its answer is the child's exit status.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ProcessGuard, UndumpableAndTheDescriptorLimitRaised) {
  EXPECT_EQ(in_child([] {
              if (::prctl(PR_GET_DUMPABLE) != 1) return 1;
              platform::make_undumpable();
              return platform::is_undumpable() && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 2;
            }),
            0);
  EXPECT_EQ(in_child([] {
              rlimit limit{};
              ::getrlimit(RLIMIT_NOFILE, &limit);
              if (limit.rlim_max < 128) return 0;  // nothing to raise here
              limit.rlim_cur = 64;
              if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
              platform::raise_descriptor_limit();
              rlimit after{};
              ::getrlimit(RLIMIT_NOFILE, &after);
              return after.rlim_cur == limit.rlim_max ? 0 : 2;
            }),
            0);
}

TEST(ProcessGuard, SecretsLeaveTheEnvironmentAndChildren) {
  TempDir dir;
  const fs::path dump = dir.path() / "env";
  const fs::path script = dir.path() / "browser";
  // A stand-in browser that writes the environment it was given.
  {
    FILE* f = std::fopen(script.c_str(), "w");
    std::fprintf(f, "#!/bin/sh\nenv > '%s.tmp' && mv '%s.tmp' '%s'\n", dump.c_str(), dump.c_str(),
                 dump.c_str());
    std::fclose(f);
    fs::permissions(script, fs::perms::owner_all);
  }
  EXPECT_EQ(in_child([&] {
              ::setenv("TARVO_POS_CLIENT_SECRET", "s3cret-value", 1);
              ::setenv("TARVO_KEEP_ME", "visible", 1);
              ::setenv("BROWSER", script.c_str(), 1);
              for (const std::string& entry : platform::child_environment()) {
                if (entry.rfind("TARVO_POS_CLIENT_SECRET=", 0) == 0) return 1;
              }
              // The browser launch builds the child's environment itself,
              // even while the variable is still set here.
              if (!platform::open_in_browser("https://h/x")) return 2;
              for (int i = 0; i < 500 && !fs::exists(dump); ++i) ::usleep(10000);
              platform::remove_from_environment("TARVO_POS_CLIENT_SECRET");
              return std::getenv("TARVO_POS_CLIENT_SECRET") == nullptr ? 0 : 3;
            }),
            0);
  ASSERT_TRUE(fs::exists(dump));
  const std::string text = read_file(dump);
  EXPECT_EQ(text.find("s3cret-value"), std::string::npos);
  EXPECT_NE(text.find("TARVO_KEEP_ME=visible"), std::string::npos);
}

TEST(ProcessGuard, PeerOfTheSameUserOnly) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(platform::peer_is_same_user(pair[0]));
  EXPECT_TRUE(platform::peer_is_same_user(pair[1]));
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(platform::peer_is_same_user(-1));

  if (::geteuid() != 0) GTEST_SKIP() << "a peer of another user needs root to start";
  constexpr uid_t kOther = 65534;  // nobody
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string path = (dir.path() / "s").string();
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::chmod(path.c_str(), 0777);
  ASSERT_EQ(::listen(server, 4), 0);
  // The other user connects and, from its side, checks us.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(10);
    const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    const bool trusts_us = platform::peer_is_same_user(client);
    char byte = 0;
    (void)::read(client, &byte, 1);
    ::_exit(trusts_us ? 12 : 0);
  }
  const int accepted = ::accept(server, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_FALSE(platform::peer_is_same_user(accepted));
  ::close(accepted);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's side must not trust us either";
  ::close(server);
}

}  // namespace
