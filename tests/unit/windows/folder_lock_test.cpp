// The data folder's lock through Windows' file calls: one holder at a time
// (a second handle of this process is turned away like another program),
// free again once its holder lets go, and a folder planted under the lock
// file's name refused. The folder name outside ASCII keeps every step to the
// wide-character calls.
#include "platform/folder_lock.hpp"

#include <gtest/gtest.h>

#include "win_test_support.hpp"

namespace {

using namespace wintest;
using platform::FolderLock;

TEST(WindowsFolderLock, OneHolderAtATime) {
  TempDir dir(L"tarvo-lock-\u00e7\u00e3o");
  auto first = FolderLock::take(dir.path());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(*first);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / platform::kFolderLockName));

  auto second = FolderLock::take(dir.path());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_FALSE(*second) << "a second handle took a lock that is held";

  first->reset();
  auto third = FolderLock::take(dir.path());
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_TRUE(*third) << "the lock stayed taken after its holder let it go";
}

TEST(WindowsFolderLock, AFolderUnderItsNameIsRefused) {
  TempDir dir(L"tarvo-lock-planted");
  fs::create_directory(dir.path() / platform::kFolderLockName);
  auto lock = FolderLock::take(dir.path());
  EXPECT_FALSE(lock.has_value());
}

}  // namespace
