#pragma once
// Folders and logs that only their owner may read: the data folder (settings,
// session, the SDK log with payment references) and the SDK log itself.
//
// Linux: a folder is made with mode 0700 and a log with mode 0600. One that
// already exists, belongs to this user and is open to others (as earlier
// versions left them under the umask) is narrowed to that mode; one of
// another owner is left alone. Windows: the per-user application-data folder
// already gives access to this user only, and new entries inherit that.
//
// Threads: any.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace platform {

// Creates the folder (and missing parents, those under the umask) when
// needed. Failure gives the system's error text.
base::Status create_owner_only_folder(const std::filesystem::path& folder);

// Appends the bytes in one write, creating the file when missing. Only a
// regular file is written: the last name is never followed when it is a link,
// and the open never waits (a FIFO planted in its place is refused at once,
// with or without a reader); what was opened is checked on the descriptor.
// The error (the system's text, or "not a regular file") when the file could
// not be opened, was refused or could not be written.
base::Status append_owner_only(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform
