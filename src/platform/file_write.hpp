#pragma once
// Whole-file writes that a crash cannot leave half done: the bytes go to a
// temporary file in the same folder (".<name>.tmp-<process id>-<n>"), are
// flushed to the disk, and the temporary file then replaces the target in one
// rename (MoveFileExW with write-through on Windows). Every file the program
// keeps (settings, session, sale journal) is written this way.
//
// Threads: any; writers of the same target each use their own temporary, so
// concurrent writes end with one whole content, never a mixed one.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace platform {

enum class FileAccess {
  Default,    // the folder's default (umask on Linux, inherited ACL on Windows)
  OwnerOnly,  // mode 0600 on Linux; on Windows the profile's per-user ACL
};

// The folder must exist. Failure gives the system's error text; the target
// then keeps its old content (or stays absent).
base::Status replace_file(const std::filesystem::path& target, std::string_view bytes,
                          FileAccess access = FileAccess::Default);

// Removes the temporary files that writers killed before their rename left
// in `folder`: every regular file whose name begins with `prefix` and that
// no writer of this process owns (a name carrying this process's id belongs
// to a write still under way). Called after a successful replace, so
// leftovers never pile up (session ones hold tokens). Failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace platform
