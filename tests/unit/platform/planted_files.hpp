#pragma once
// A data file planted as something else than a small regular file of JSON:
// a FIFO, a device, a folder, a megabyte, JSON nested past the bound. Each
// case makes its file at the given path; `member` names the JSON member the
// large and the deep cases fill, so the file is otherwise one the program
// would read.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {

struct PlantedFile {
  std::string name;
  std::function<void(const std::filesystem::path&)> plant;
};

inline std::vector<PlantedFile> planted_data_files(const std::string& member) {
  namespace fs = std::filesystem;
  return {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a megabyte",
       [member](const fs::path& p) {
         std::ofstream(p) << "{\"" << member << "\":\"" << std::string(1 << 20, 'x') << "\"}";
       }},
      {"nested past the bound",
       [member](const fs::path& p) {
         std::ofstream(p) << "{\"" << member << "\":" << std::string(100, '[')
                          << std::string(100, ']') << "}";
       }},
  };
}

}  // namespace test
