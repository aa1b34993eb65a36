// The settings reader on a real file. Properties: no crash, never fails; what
// was read is written back as a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/settings.hpp"
#include "fuzz_check.hpp"

namespace {

std::filesystem::path data_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-settings-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    return std::filesystem::path(pattern);
  }();
  return dir;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto dir = data_dir();
  write_file(dir / "settings.json", std::string(reinterpret_cast<const char*>(data), size));
  const core::Settings read = core::load_settings(dir);

  write_file(dir / "settings.json", core::settings_file_text(read));
  const core::Settings again = core::load_settings(dir);
  FUZZ_CHECK(again.org_id == read.org_id);
  FUZZ_CHECK(again.mode == read.mode);
  FUZZ_CHECK(again.com_port == read.com_port);
  (void)read.stored_json().dump();  // strict: what was read is valid UTF-8
  return 0;
}
