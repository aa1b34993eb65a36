// The data folder and the SDK log: made owner-only whatever the umask; ours
// left open by earlier versions narrowed; another owner's left alone.
#include "platform/owner_only.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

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

// The log is opened without following a link and without waiting, and only
// a regular file is written: anything else planted in its place is refused
// with a reason, at once, and nothing goes through it.
TEST_F(OwnerOnly, OnlyARegularFileIsAppendedTo) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& log)> plant;
    const char* refusal;
  };
  const fs::path target = dir_.path() / "target.txt";
  const Case cases[] = {
      {"a link to a file", [&](const fs::path& log) { fs::create_symlink(target, log); },
       "is a link"},
      {"a dangling link", [&](const fs::path& log) { fs::create_symlink(dir_.path() / "none", log); },
       "is a link"},
      {"a FIFO nobody reads", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
       "not a regular file"},
      {"a folder", [](const fs::path& log) { fs::create_directory(log); }, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target, std::ios::trunc) << "untouched\n";
    const fs::path log = dir_.path() / "plugpag.log";
    fs::remove_all(log);
    c.plant(log);
    const auto written = platform::append_owner_only(log, "line\n");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find(c.refusal), std::string::npos) << written.error();
    EXPECT_EQ(read_file(target), "untouched\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "none"));
  }

  // A FIFO with a reader opens, and is still refused: nothing reaches the reader.
  const fs::path fifo = dir_.path() / "fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto written = platform::append_owner_only(fifo, "line\n");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("not a regular file"), std::string::npos) << written.error();
  // Nothing to read: at most the end of the stream the refused open left.
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

}  // namespace
