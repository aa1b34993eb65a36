#include "platform/owner_only.hpp"

#include <fstream>
#include <system_error>

namespace platform {

// The roaming application-data folder grants access to this user (and the
// system and administrators) only, and what is made inside inherits that.
base::Status create_owner_only_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::fail(ec.message());
  return {};
}

bool append_owner_only(const std::filesystem::path& file, std::string_view bytes) noexcept {
  try {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  } catch (...) {
    return false;
  }
}

}  // namespace platform
