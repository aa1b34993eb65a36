/*
 * Gives each test its own folder under /tmp, deleted with all its contents when the TempDir goes
 * out of scope, plus helpers that read or write a whole file as raw bytes.
 */
#pragma once
// A scratch folder removed at the end of the test.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tarvo-platform-XXXXXX";
    // The template must be a writable array, since mkdtemp replaces the six X characters in place
    // to make the name unique.
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // Using the error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& file, const std::string& text) {
  // Missing parent folders are created first, so a file can be written at a nested path.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace testing_support
