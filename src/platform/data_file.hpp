#pragma once
// Reading one of the program's own data files (session, settings) whole.
//
// Purpose: the files live in the user's data folder, where anything can be
// planted in their place: a FIFO (an open that never returns), a device such
// as /dev/zero (a read that never ends), a folder, a file of gigabytes. Only
// a regular file of at most the caller's bound is read; anything else is
// refused with a reason, and no read waits on another process.
//
// Flow: open without waiting (POSIX: O_NONBLOCK, so a FIFO opens at once),
// check what was opened (fstat on the open descriptor, not the name), read at
// most max_bytes + 1 bytes. Threads: any.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/file_write.hpp"

namespace platform {

// The file's bytes; nothing when there is no such file; an error (in
// English, naming the path) when it is not a regular file, is larger than
// max_bytes, or cannot be read. With FileAccess::OwnerOnly a regular file of
// this user that others may read or write is narrowed to owner-only (mode
// 0600, through the open descriptor) before it is read; one that cannot be
// narrowed (a read-only file system) is still read. Windows: the profile's
// per-user ACL already is owner-only; nothing to narrow.
base::Result<std::optional<std::string>> read_data_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes,
                                                        FileAccess access = FileAccess::Default);

}  // namespace platform
