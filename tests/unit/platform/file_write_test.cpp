#include "platform/file_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <unistd.h>

#include "core/file_size_limit.hpp"
#include "platform/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporaryFile) {
  testing_support::TempDir dir;
  fs::path target = dir.path() / "settings.json";
  ASSERT_TRUE(platform::replace_file(target, "first, longer content"));
  ASSERT_TRUE(platform::replace_file(target, std::string("sec\0nd", 6)));
  EXPECT_EQ(read_file(target), std::string("sec\0nd", 6));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // Ordinary permissions (after the umask), not a private temporary file's.
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(ReplaceFile, FailureKeepsTheOldContent) {
  testing_support::TempDir dir;
  fs::path target = dir.path() / "settings.json";
  ASSERT_TRUE(platform::replace_file(target, "old"));
  {
    // The new content cannot be written whole: the old file stays as it was.
    testing_support::FileSizeLimit limit(8);
    auto too_big = platform::replace_file(target, std::string(100, 'x'));
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), std::error_code(EFBIG, std::system_category()).message());
  }
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // The target's folder is missing: the system's text, nothing written.
  auto missing = platform::replace_file(dir.path() / "no" / "settings.json", "new");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::error_code(ENOENT, std::system_category()).message());
  // A folder in the target's place cannot be replaced by a file.
  fs::create_directories(dir.path() / "busy" / "inside");
  auto busy = platform::replace_file(dir.path() / "busy", "new");
  ASSERT_FALSE(busy);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace

namespace {

// A writer killed before its rename leaves its temporary file behind; the
// next successful write clears such leftovers and nothing else.
TEST(ReplaceFile, ClearsTemporariesLeftByKilledWriters) {
  testing_support::TempDir dir;
  fs::path target = dir.path() / "settings.json";
  for (const char* name : {".settings.json.tmp-41-0", ".settings.json.tmp-41-1"}) {
    std::ofstream(dir.path() / name) << "{\n  \"org_id\": \"half";
  }
  std::ofstream(dir.path() / "session.json.tmp-7-0") << "{}";  // another writer's
  std::ofstream(dir.path() / ".settings.json.tmp-") << "kept: no suffix";
  // A temporary named with this process's id is a write of ours under way.
  const std::string ours = ".settings.json.tmp-" + std::to_string(getpid()) + "-900";
  std::ofstream(dir.path() / ours) << "a write in progress";
  ASSERT_TRUE(platform::replace_file(target, "whole"));
  EXPECT_EQ(read_file(target), "whole");
  EXPECT_FALSE(fs::exists(dir.path() / ".settings.json.tmp-41-0"));
  EXPECT_FALSE(fs::exists(dir.path() / ".settings.json.tmp-41-1"));
  EXPECT_TRUE(fs::exists(dir.path() / "session.json.tmp-7-0"));
  EXPECT_TRUE(fs::exists(dir.path() / ".settings.json.tmp-"));
  EXPECT_TRUE(fs::exists(dir.path() / ours));
}

TEST(ReplaceFile, OwnerOnlyFilesAreReadableByTheOwnerAlone) {
  testing_support::TempDir dir;
  fs::path target = dir.path() / "journal.json";
  ASSERT_TRUE(platform::replace_file(target, "{}", platform::FileAccess::OwnerOnly));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
