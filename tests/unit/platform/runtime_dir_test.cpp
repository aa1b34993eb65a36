// The fallback runtime folder: made private under the user's home, and
// refused when what is there is not this user's own real folder.
#include "platform/runtime_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "build_config.hpp"
#include "platform/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Owner given to the planted folder in the other-user case; changing ownership needs root.
constexpr uid_t kNobody = 65534;

// `plant` prepares the runtime path, `refusal` is a substring the error must hold, and `after`
// inspects the result once the call returns.
struct RuntimeCase {
  const char* name;
  std::function<void(const fs::path& runtime)> plant;  // before the call
  const char* refusal;                                 // nullptr: accepted
  bool needs_root;
  std::function<void(const fs::path& runtime)> after = nullptr;  // checked after the call
};

// lstat so a link reports itself, not its target; EXPECT rather than ASSERT because this helper
// returns a value.
mode_t mode_of(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
  return info.st_mode & 0777;
}

TEST(RuntimeDir, PrivateUnderTheHomeOrRefused) {
  const RuntimeCase cases[] = {
      {"made when absent", nullptr, nullptr, false},
      {"others' access taken away",
       [](const fs::path& p) {
         // An existing folder open to everyone must be accepted and narrowed to 0700.
         fs::create_directories(p);
         ::chmod(p.c_str(), 0777);
       },
       nullptr, false},
      // The link's target, open to all, is not narrowed either: nothing is
      // changed through the name.
      {"a link to a folder",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         // The link target is a sibling named "runtime-elsewhere", outside the checked name.
         fs::create_directory(p.string() + "-elsewhere");
         ::chmod((p.string() + "-elsewhere").c_str(), 0777);
         fs::create_directory_symlink(p.string() + "-elsewhere", p);
       },
       "is a link", false,
       [](const fs::path& p) { EXPECT_EQ(mode_of(p.string() + "-elsewhere"), 0777u); }},
      {"a file", [](const fs::path& p) { testing_support::write_file(p, "x"); }, "is not a folder",
       false},
      {"another user's folder",
       [](const fs::path& p) {
         fs::create_directories(p);
         ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
       },
       "belongs to another user", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that need root are passed over with continue, so the others still run.
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a folder away
    testing_support::TempDir home;
    // Expected location: home/.cache/<app id>/runtime.
    const fs::path runtime = home.path() / ".cache" / build::app_id / "runtime";
    if (c.plant) c.plant(runtime);
    const auto folder = platform::private_runtime_dir(home.path());
    if (c.after) c.after(runtime);
    if (c.refusal) {
      ASSERT_FALSE(folder);
      EXPECT_NE(folder.error().find(c.refusal), std::string::npos) << folder.error();
      continue;
    }
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, runtime);
    // An accepted result must be a real folder, not a link, with mode 0700 and owned by the
    // effective user.
    struct stat info {};
    ASSERT_EQ(::lstat(runtime.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
  }
}

TEST(RuntimeDir, SettledOnlyWhenUnset) {
  testing_support::TempDir home;
  // HOME is copied before setenv changes it, so it can be put back at the end.
  const char* saved_home = std::getenv("HOME");
  const std::optional<std::string> old_home =
      saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
  ::setenv("HOME", home.path().c_str(), 1);

  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  // An XDG_RUNTIME_DIR that is already set is kept as it is.
  ASSERT_TRUE(platform::settle_runtime_dir());
  EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/run/user/4242");

  ::unsetenv("XDG_RUNTIME_DIR");
  // Once unset, it is filled with the private folder under HOME.
  ASSERT_TRUE(platform::settle_runtime_dir());
  EXPECT_EQ(fs::path(std::getenv("XDG_RUNTIME_DIR")),
            home.path() / ".cache" / build::app_id / "runtime");

  ::unsetenv("XDG_RUNTIME_DIR");
  // HOME is put back, or removed if it was unset before.
  if (old_home) {
    ::setenv("HOME", old_home->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
