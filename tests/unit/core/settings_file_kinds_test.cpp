// settings.json planted as something else than a small regular file: the
// defaults apply at once (no hang, no memory eaten); the file the program
// writes is the owner's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/settings.hpp"
#include "platform/planted_files.hpp"

namespace {

namespace fs = std::filesystem;

class SettingsFileKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvo-settings-kinds-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file() const { return dir_ / "settings.json"; }
  fs::path dir_;
};

TEST_F(SettingsFileKinds, AnythingButASmallRegularFileGivesTheDefaults) {
  const auto cases = test::planted_data_files("org_id");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file());
    c.plant(file());
    const core::Settings settings = core::load_settings(dir_);
    EXPECT_EQ(settings.org_id, "");
    EXPECT_EQ(settings.mode, "prod");
  }
}

TEST_F(SettingsFileKinds, WrittenOwnerOnly) {
  core::Settings settings;
  settings.org_id = "o1";
  ::umask(022);
  ASSERT_TRUE(core::save_settings(dir_, settings));
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(core::load_settings(dir_).org_id, "o1");
}

}  // namespace
