#include "session/private_file.hpp"

#include "platform/file_write.hpp"

#include <atomic>
#include <fstream>
#include <string>
#include <system_error>

namespace session {

// The data folder lies in the user's profile, whose inherited ACL already
// limits it to the user; the file keeps that default.
core::Status write_private_file(const std::filesystem::path& path, std::string_view content) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(counter++);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return core::fail(std::generic_category().message(errno));
    out.write(content.data(), std::streamsize(content.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return core::fail(std::generic_category().message(errno));
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return core::fail(ec.message());
  }
  platform::remove_stale_temporaries(path.parent_path(), path.filename().string() + ".tmp-");
  return {};
}

}  // namespace session
