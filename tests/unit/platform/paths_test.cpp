/*
 * Checks how the SDK folder is found beside the executable, and that the executable path and the
 * data folder resolve to the expected names.
 */
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "build_config.hpp"
#include "platform/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(SdkDir, PlugpagBesideTheExecutableWhateverItsKind) {
  TempDir dir;
  fs::path exe = dir.path() / "tarvo-pos";
  testing_support::write_file(exe, "");

  // With nothing named plugpag, the executable's own folder is the answer.
  EXPECT_EQ(platform::sdk_dir_for(exe), dir.path()) << "no plugpag entry";

  fs::create_directory(dir.path() / "plugpag");
  EXPECT_EQ(platform::sdk_dir_for(exe), dir.path() / "plugpag") << "a folder";
  fs::remove(dir.path() / "plugpag");

  testing_support::write_file(dir.path() / "plugpag", "x");
  EXPECT_EQ(platform::sdk_dir_for(exe), dir.path() / "plugpag") << "a regular file";
  fs::remove(dir.path() / "plugpag");

  // The entry is chosen whatever it is, even a link to nothing, so only the name's presence
  // counts.
  fs::create_symlink(dir.path() / "missing", dir.path() / "plugpag");
  EXPECT_EQ(platform::sdk_dir_for(exe), dir.path() / "plugpag") << "a dangling link";

  // A failed executable lookup gives an empty path.
  EXPECT_EQ(platform::sdk_dir_for(base::fail("unknown")), fs::path()) << "no executable";
}

TEST(Paths, ExecutableAndDataFolder) {
  auto exe = platform::executable_path();
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->filename(), "test_platform");

  // data_dir needs HOME or XDG_DATA_HOME, so the test skips when neither is set.
  if (!std::getenv("HOME") && !std::getenv("XDG_DATA_HOME")) GTEST_SKIP() << "no home folder";
  auto data = platform::data_dir();
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->filename(), build::app_id);
}

}  // namespace
