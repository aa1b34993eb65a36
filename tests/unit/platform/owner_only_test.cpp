// The data folder and the SDK log: made owner-only whatever the umask; ours
// left open by earlier versions narrowed; another owner's left alone.
#include "platform/owner_only.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The usual umask, restored after the test.
class OwnerOnly : public ::testing::Test {
 protected:
  OwnerOnly() : saved_(::umask(022)) {}
  ~OwnerOnly() override { ::umask(saved_); }
  TempDir dir_;
  mode_t saved_;
};

TEST_F(OwnerOnly, NewFolderAndLogAreTheOwnersOnly) {
  const fs::path folder = dir_.path() / "share" / "br.com.tarvo.billingpos";
  ASSERT_TRUE(platform::create_owner_only_folder(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder.parent_path()), 0755u) << "parents keep the umask";
  ASSERT_TRUE(platform::create_owner_only_folder(folder)) << "again: no error";

  const fs::path log = folder / "plugpag.log";
  ASSERT_TRUE(platform::append_owner_only(log, "one\n"));
  ASSERT_TRUE(platform::append_owner_only(log, "two\n"));
  EXPECT_EQ(mode_of(log), 0600u);
  EXPECT_EQ(read_file(log), "one\ntwo\n");
}

TEST_F(OwnerOnly, OursLeftOpenIsNarrowedAnotherOwnersIsLeftAlone) {
  const fs::path folder = dir_.path() / "data";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  std::ofstream(folder / "plugpag.log") << "old\n";
  ::chmod((folder / "plugpag.log").c_str(), 0644);
  ASSERT_TRUE(platform::create_owner_only_folder(folder));
  ASSERT_TRUE(platform::append_owner_only(folder / "plugpag.log", "new\n"));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "plugpag.log"), 0600u);
  EXPECT_EQ(read_file(folder / "plugpag.log"), "old\nnew\n");

  // A folder in the way that is a file: the system's text.
  std::ofstream(dir_.path() / "plain") << "x";
  EXPECT_FALSE(platform::create_owner_only_folder(dir_.path() / "plain"));
  EXPECT_FALSE(platform::append_owner_only(dir_.path() / "missing" / "plugpag.log", "x\n"));

  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another owner needs root to make";
  const fs::path shared = dir_.path() / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 0775);
  ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(platform::create_owner_only_folder(shared));
  EXPECT_EQ(mode_of(shared), 0775u);
}

}  // namespace
