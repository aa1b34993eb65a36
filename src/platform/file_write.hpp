#pragma once
// Whole-file writes that a crash cannot leave half done: the bytes go to a
// temporary file in the same folder, are flushed to the disk, and the
// temporary file then replaces the target in one rename.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace platform {

// The folder must exist. Failure gives the system's error text; the target
// then keeps its old content (or stays absent).
core::Status replace_file(const std::filesystem::path& target, std::string_view bytes);

// Removes the temporary files that writers killed before their rename left
// in `folder`: every regular file whose name begins with `prefix`. Called
// after a successful replace, so leftovers never pile up (session ones hold
// tokens). Failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace platform
