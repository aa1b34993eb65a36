// Run-time loading through the real loader, with a small fixture library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/dynamic_library.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

#ifdef FAKE_SDK_full_PATH
// Each test gets a fresh temporary folder holding a copy of the fake SDK library under a name used
// only here; TearDown deletes the folder.
class DynamicLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvo-dl-XXXXXX").string();
    // If mkdtemp fails, the assertion ends SetUp and the test body is skipped.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::copy_file(FAKE_SDK_full_PATH, folder_ / file_name_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  // A name of its own, so no other test's copy is found by name.
  const std::string file_name_ = library_file_name("TarvoLoaderProbe");
};

TEST_F(DynamicLibraryTest, LoadsResolvesAndReleases) {
  // Not loaded before, so a later match with native_handle shows that load did the loading.
  EXPECT_EQ(find_loaded_module(file_name_), nullptr);
  {
    auto library = DynamicLibrary::load(folder_ / file_name_);
    ASSERT_TRUE(library.has_value()) << library.error();
    EXPECT_NE(library->resolve("InitBTConnection").value_or(nullptr), nullptr);
    const auto missing = library->resolve("NoSuchFunction");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("NoSuchFunction"), std::string::npos) << missing.error();
    // Found by file name, without taking a reference of its own.
    EXPECT_EQ(find_loaded_module(file_name_), library->native_handle());
  }
  // Once library leaves scope its reference is released, and because find_loaded_module took none,
  // the module is gone.
  EXPECT_EQ(find_loaded_module(file_name_), nullptr);
}

TEST_F(DynamicLibraryTest, LoadFailureNamesWhatWentWrong) {
  const auto missing = DynamicLibrary::load(folder_ / "libNothingHere.so");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("libNothingHere.so"), std::string::npos) << missing.error();
}

TEST_F(DynamicLibraryTest, ByFileNameSearchesTheExtraFolderFirst) {
  // The copy exists only in the temporary folder, so a lookup by file name alone fails at first.
  EXPECT_EQ(load_by_file_name(file_name_), nullptr);
  set_extra_search_folder(folder_);
  void* handle = load_by_file_name(file_name_);
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(find_loaded_module(file_name_), handle);
  // Restores the empty setting before TearDown deletes the folder.
  set_extra_search_folder({});
}
#else
// Without the fixture the same test names are registered and skipped with this reason.
constexpr const char* kNoFixture = "built without the fake SDK library (tests/terminal_fixtures)";
TEST(DynamicLibraryTest, LoadsResolvesAndReleases) { GTEST_SKIP() << kNoFixture; }
TEST(DynamicLibraryTest, LoadFailureNamesWhatWentWrong) { GTEST_SKIP() << kNoFixture; }
TEST(DynamicLibraryTest, ByFileNameSearchesTheExtraFolderFirst) { GTEST_SKIP() << kNoFixture; }
#endif

TEST(LibraryFileName, FollowsThePlatform) {
  // On this platform the name gets the lib prefix and the .so suffix.
  EXPECT_EQ(library_file_name("PPPagSeguro"), "libPPPagSeguro.so");
}

}  // namespace
}  // namespace platform
