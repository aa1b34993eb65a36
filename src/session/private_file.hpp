#pragma once
// Whole-file replacement for files that hold secrets: the new content goes
// to a temporary file readable by the owner only, is flushed to disk and then
// renamed over the old one, so a crash leaves either the old or the new file.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace session {

// Errors are the system's error text.
core::Status write_private_file(const std::filesystem::path& path, std::string_view content);

}  // namespace session
