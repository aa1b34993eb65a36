#include "platform/data_file.hpp"

#include <fstream>
#include <system_error>

namespace platform {

// Windows has no FIFOs or devices among ordinary file names; the kind and
// size are checked by name, then at most max_bytes + 1 bytes are read.
base::Result<std::optional<std::string>> read_data_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes, FileAccess) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (ec) return base::fail(path.string() + ": " + ec.message());
  if (status.type() != std::filesystem::file_type::regular) {
    return base::fail(path.string() + " is not a regular file");
  }
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return base::fail(path.string() + ": " + ec.message());
  const std::string too_large = path.string() + " is larger than " + std::to_string(max_bytes) + " bytes";
  if (size > max_bytes) return base::fail(too_large);
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::fail(path.string() + " cannot be read");
  std::string bytes(max_bytes + 1, '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  if (in.bad()) return base::fail(path.string() + " cannot be read");
  bytes.resize(std::size_t(in.gcount()));
  if (bytes.size() > max_bytes) return base::fail(too_large);
  return bytes;
}

}  // namespace platform
