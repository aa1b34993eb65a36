// The data folder's lock: one holder at a time, whether the other holder is
// this process or another one; released when the holder goes (a killed
// holder included); a lock file planted as something else is refused
// without being followed or waited on.
#include "platform/folder_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Another process that takes the lock of `folder`, says so on a pipe and
// holds it until it is killed.
class OtherHolder {
 public:
  explicit OtherHolder(const fs::path& folder) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      auto lock = FolderLock::take(folder);
      const char said = lock && *lock ? 'y' : 'n';
      (void)!::write(ends[1], &said, 1);
      while (true) ::pause();
    }
    ::close(ends[1]);
    char said = 0;
    if (pid_ > 0 && ::read(ends[0], &said, 1) == 1) holds_ = said == 'y';
    ::close(ends[0]);
  }
  ~OtherHolder() { end(); }
  bool holds() const { return holds_; }
  // Killed, as a crash or a kill would end it.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

TEST(FolderLock, OneHolderAtATimeWithinTheProcess) {
  TempDir dir;
  auto first = FolderLock::take(dir.path());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(*first);
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / kFolderLockName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto second = FolderLock::take(dir.path());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_FALSE(*second) << "a second open file took a lock that is held";

  first->reset();
  auto third = FolderLock::take(dir.path());
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_TRUE(*third) << "the lock stayed taken after its holder let it go";
}

TEST(FolderLock, AnotherProcessHoldsItUntilItIsKilled) {
  TempDir dir;
  OtherHolder other(dir.path());
  ASSERT_TRUE(other.holds());
  auto mine = FolderLock::take(dir.path());
  ASSERT_TRUE(mine.has_value()) << mine.error();
  EXPECT_FALSE(*mine);

  other.end();
  mine = FolderLock::take(dir.path());
  ASSERT_TRUE(mine.has_value()) << mine.error();
  EXPECT_TRUE(*mine) << "a killed holder's lock was left behind";

  // And the other way round: held here, another process is turned away.
  OtherHolder later(dir.path());
  EXPECT_FALSE(later.holds());
}

TEST(FolderLock, APlantedLockFileIsRefusedNotFollowed) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& file, const fs::path& elsewhere);
  };
  const Case cases[] = {
      {"link to a file", [](const fs::path& f, const fs::path& e) { fs::create_symlink(e, f); }},
      {"dangling link",
       [](const fs::path& f, const fs::path& e) { fs::create_symlink(e / "absent", f); }},
      {"FIFO", [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir other;
    const fs::path target = other.path() / "target";
    testing_support::write_file(target, "kept");
    c.plant(dir.path() / kFolderLockName, target);
    auto lock = FolderLock::take(dir.path());
    EXPECT_FALSE(lock.has_value()) << "took a lock through a planted " << c.name;
    if (!lock) EXPECT_NE(lock.error().find(kFolderLockName), std::string::npos) << lock.error();
    EXPECT_EQ(testing_support::read_file(target), "kept");
    EXPECT_FALSE(fs::exists(other.path() / "absent"));
  }
}

TEST(FolderLock, AFolderThatCannotBeWrittenIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  auto lock = FolderLock::take(dir.path());
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_FALSE(lock.has_value());
}

}  // namespace
}  // namespace platform
