#include "core/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/file_size_limit.hpp"

namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvo-settings-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text) {
    std::ofstream(dir_ / "settings.json", std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(dir_ / "settings.json", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

struct FileCase {
  const char* name;
  const char* content;  // nullptr: no file
  const char* org_id;
  const char* mode;
  const char* com_port;
};

TEST_F(SettingsFile, ReadingFollowsTheAllOrNothingRules) {
  const FileCase cases[] = {
      {"missing file", nullptr, "", "prod", ""},
      {"only com_port", R"({"com_port": "COM7"})", "", "prod", "COM7"},
      {"all three", R"({"org_id":"o1","mode":"dev","com_port":"COM5"})", "o1", "dev", "COM5"},
      {"unknown members ignored", R"({"x":[1,{"y":2}],"mode":"dev","z":null})", "", "dev", ""},
      {"any mode text is read back", R"({"mode":"staging"})", "", "staging", ""},
      {"number member discards all", R"({"org_id":42,"com_port":"COM7"})", "", "prod", ""},
      {"null member discards all", R"({"org_id":null,"com_port":"COM7"})", "", "prod", ""},
      {"object member discards all", R"({"mode":{},"com_port":"COM7"})", "", "prod", ""},
      {"duplicate member", R"({"com_port":"COM7","com_port":"COM8"})", "", "prod", ""},
      {"duplicate of an ignored member", R"({"x":1,"x":2,"com_port":"COM7"})", "", "prod", "COM7"},
      {"duplicate with the same value", R"({"mode":"dev","mode":"dev"})", "", "prod", ""},
      {"nested member names do not count", R"({"x":{"mode":1},"mode":"dev"})", "", "dev", ""},
      {"not JSON", "org_id=abc", "", "prod", ""},
      {"trailing garbage", R"({"com_port":"COM7"} x)", "", "prod", ""},
      {"array", R"([{"com_port":"COM7"}])", "", "prod", ""},
      {"string", R"("COM7")", "", "prod", ""},
      {"empty file", "", "", "prod", ""},
      {"invalid UTF-8", "{\"org_id\":\"\xff\"}", "", "prod", ""},
      {"escapes and non-ASCII", R"({"org_id":"a\"b\u00e7ã"})", "a\"bçã", "prod", ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "settings.json");
    if (c.content) write(c.content);
    core::Settings s = core::load_settings(dir_);
    EXPECT_EQ(s.org_id, c.org_id);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.com_port, c.com_port);
  }
}

TEST_F(SettingsFile, UnreadableFileGivesDefaults) {
  fs::create_directory(dir_ / "settings.json");  // exists but cannot be read as a file
  core::Settings s = core::load_settings(dir_);
  EXPECT_EQ(s.stored_json(), base::Json::parse(R"({"org_id":"","mode":"prod","com_port":""})"));
}

TEST_F(SettingsFile, WritesTheExactLayoutAndReadsItBack) {
  core::Settings s;
  s.org_id = "org \"7\"\\ção\n\t\x01";
  s.mode = "dev";
  s.com_port = "COM3";
  ASSERT_TRUE(core::save_settings(dir_ / "a" / "b", s));
  std::ifstream in(dir_ / "a" / "b" / "settings.json", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(),
            "{\n"
            "  \"org_id\": \"org \\\"7\\\"\\\\ção\\n\\t\\u0001\",\n"
            "  \"mode\": \"dev\",\n"
            "  \"com_port\": \"COM3\"\n"
            "}");
  // Read back as written; an organisation with controls (written escaped
  // above) is one no header may carry, so the load drops it.
  core::Settings back = core::load_settings(dir_ / "a" / "b");
  EXPECT_EQ(back.org_id, "");
  EXPECT_EQ(back.mode, s.mode);
  EXPECT_EQ(back.com_port, s.com_port);
  s.org_id = "org \"7\"\\ção";
  ASSERT_TRUE(core::save_settings(dir_ / "a" / "b", s));
  back = core::load_settings(dir_ / "a" / "b");
  EXPECT_EQ(back.stored_json(), s.stored_json());
  // Only the file itself is left behind: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "a" / "b"), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, FailedWriteGivesTheSystemTextAndKeepsTheOldFile) {
  write(R"({"com_port":"COM1"})");
  std::ofstream(dir_ / "plain") << "x";
  core::Settings s;
  s.com_port = "COM9";
  // A data folder below a regular file cannot be created (also as root).
  auto below_file = core::save_settings(dir_ / "plain" / "data", s);
  ASSERT_FALSE(below_file);
  EXPECT_EQ(below_file.error(), std::error_code(ENOTDIR, std::system_category()).message());

  // The new file cannot be written whole.
  {
    testing_support::FileSizeLimit limit(16);
    core::Settings big;
    big.org_id = std::string(100, 'o');
    auto too_big = core::save_settings(dir_, big);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), std::error_code(EFBIG, std::system_category()).message());
  }
  EXPECT_EQ(read(), R"({"com_port":"COM1"})");
  EXPECT_EQ(core::load_settings(dir_).com_port, "COM1");

  // The data folder exists but settings.json cannot be replaced: it is a
  // non-empty folder. The old content stays.
  fs::path other = dir_ / "other";
  fs::create_directories(other / "settings.json" / "x");
  auto over_folder = core::save_settings(other, s);
  ASSERT_FALSE(over_folder);
  EXPECT_FALSE(over_folder.error().empty());
  EXPECT_EQ(read(), R"({"com_port":"COM1"})");
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
}

struct PatchCase {
  const char* name;
  core::SettingsPatch patch;
  const char* org_id;
  const char* mode;
  const char* com_port;
};

TEST(SettingsPatch, MergeRules) {
  core::Settings stored;
  stored.org_id = "org1";
  stored.mode = "dev";
  stored.com_port = "COM5";
  const PatchCase cases[] = {
      {"empty patch", {}, "org1", "dev", "COM5"},
      {"org replaced", {"org2", {}, {}}, "org2", "dev", "COM5"},
      {"empty org clears", {"", {}, {}}, "", "dev", "COM5"},
      {"org kept verbatim", {" o ", {}, {}}, " o ", "dev", "COM5"},
      {"prod accepted", {{}, "prod", {}}, "org1", "prod", "COM5"},
      {"PROD dropped", {{}, "PROD", {}}, "org1", "dev", "COM5"},
      {"staging dropped", {{}, "staging", {}}, "org1", "dev", "COM5"},
      {"padded dev dropped", {{}, " dev", {}}, "org1", "dev", "COM5"},
      {"port trimmed", {{}, {}, "  COM3\t"}, "org1", "dev", "COM3"},
      {"unicode spaces trimmed", {{}, {}, "\u3000\u00a0COM 3\u2029\n"}, "org1", "dev", "COM 3"},
      {"empty port clears", {{}, {}, ""}, "org1", "dev", ""},
      {"only spaces clears", {{}, {}, " \t "}, "org1", "dev", ""},
      {"non-space kept", {{}, {}, "\u200bCOM3"}, "org1", "dev", "\u200bCOM3"},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    core::Settings s = core::apply_patch(stored, c.patch);
    EXPECT_EQ(s.org_id, c.org_id);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.com_port, c.com_port);
  }
}

TEST(SettingsApiBase, FromTheEnvironmentWithoutTrailingSlashes) {
  const char* saved = std::getenv("TARVO_POS_API_URL");
  std::string keep = saved ? saved : "";
  setenv("TARVO_POS_API_URL", "http://127.0.0.1:8080/api///", 1);
  EXPECT_EQ(core::resolve_api_base(), "http://127.0.0.1:8080/api");
  EXPECT_EQ(core::load_settings("/nonexistent").api_base, "http://127.0.0.1:8080/api");
  unsetenv("TARVO_POS_API_URL");
  std::string built_in = core::resolve_api_base();
  EXPECT_FALSE(built_in.empty());
  EXPECT_NE(built_in.back(), '/');
  if (saved) setenv("TARVO_POS_API_URL", keep.c_str(), 1);
}

}  // namespace
