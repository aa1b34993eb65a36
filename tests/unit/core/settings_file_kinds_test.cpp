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
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a megabyte",
       [](const fs::path& p) {
         std::ofstream(p) << R"({"org_id":"o1","pad":")" << std::string(1 << 20, 'x') << "\"}";
       }},
      {"nested past the bound",
       [](const fs::path& p) {
         std::ofstream(p) << R"({"org_id":"o1","x":)" << std::string(100, '[')
                          << std::string(100, ']') << "}";
       }},
  };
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
