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

// A planted file is held to the rules update_settings applies: an
// organisation that would disguise or break the x-org-id header, or exceeds
// the length bound, is dropped at load; the rest of the file still counts.
TEST_F(SettingsFileKinds, AnOrganisationUnfitForAHeaderIsRefusedAtLoad) {
  struct Case {
    const char* name;
    std::string org;
    bool kept;
  };
  const Case cases[] = {
      {"plain", "org_demo", true},
      {"right-to-left override U+202E", R"(org\u202Eomed)", false},
      {"NEXT LINE U+0085", R"(org\u0085x)", false},
      {"a line break", R"(org\nX-Evil: 1)", false},
      {"at the length bound", std::string(core::kMaxOrgIdBytes, 'o'), true},
      {"past the length bound", std::string(core::kMaxOrgIdBytes + 1, 'o'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written as JSON escapes, as a hand-edited or planted file would be.
    std::ofstream(file(), std::ios::binary | std::ios::trunc)
        << R"({"org_id":")" << c.org << R"(","mode":"dev","com_port":"/dev/rfcomm0"})";
    const core::Settings settings = core::load_settings(dir_);
    EXPECT_EQ(settings.org_id.empty(), !c.kept);
    if (c.kept) EXPECT_EQ(settings.org_id, c.org);
    EXPECT_EQ(settings.mode, "dev");
    EXPECT_EQ(settings.com_port, "/dev/rfcomm0");
  }
}

// A settings file left open to others (an earlier version's, a copy) is the
// owner's alone once the program has read it, before any save.
TEST_F(SettingsFileKinds, LooserModesAreTightenedAtTheFirstRead) {
  for (const mode_t loose : {mode_t(0644), mode_t(0666), mode_t(0640)}) {
    SCOPED_TRACE(loose);
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << R"({"org_id":"o1"})";
    ASSERT_EQ(::chmod(file().c_str(), loose), 0);
    EXPECT_EQ(core::load_settings(dir_).org_id, "o1");
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

}  // namespace
