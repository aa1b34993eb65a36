// What read_data_file reads and what it refuses: only a regular file within
// the bound; a FIFO, a device, a folder or a large file is refused at once.
#include "platform/data_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

constexpr std::size_t kBound = 1024;

struct KindCase {
  const char* name;
  std::function<void(const fs::path&)> plant;  // puts something at the path; nothing: absent
  const char* refusal;                         // a part of the error; nullptr: read
  std::optional<std::string> bytes;            // what a read gives
};

TEST(DataFile, ReadsOnlyRegularFilesWithinTheBound) {
  const KindCase cases[] = {
      {"absent", nullptr, nullptr, std::nullopt},
      {"empty file", [](const fs::path& p) { write_file(p, ""); }, nullptr, ""},
      {"small file", [](const fs::path& p) { write_file(p, "{\"a\":1}"); }, nullptr, "{\"a\":1}"},
      {"exactly the bound", [](const fs::path& p) { write_file(p, std::string(kBound, 'x')); },
       nullptr, std::string(kBound, 'x')},
      {"one byte past the bound",
       [](const fs::path& p) { write_file(p, std::string(kBound + 1, 'x')); },
       "is larger than 1024 bytes", std::nullopt},
      {"link to a regular file",
       [](const fs::path& p) {
         write_file(p.string() + ".real", "linked");
         fs::create_symlink(p.string() + ".real", p);
       },
       nullptr, "linked"},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is not a regular file", std::nullopt},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "is not a regular file", std::nullopt},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "is not a regular file",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir.path() / "data.json";
    if (c.plant) c.plant(path);
    const auto read = platform::read_data_file(path, kBound);
    if (c.refusal) {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().find(c.refusal), std::string::npos) << read.error();
      EXPECT_NE(read.error().find(path.string()), std::string::npos) << read.error();
    } else {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, c.bytes);
    }
  }
}

}  // namespace
