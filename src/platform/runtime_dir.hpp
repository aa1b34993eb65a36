#pragma once
// The user's runtime folder: where the single-instance lock and the hand-over
// socket live, and what Qt and its web engine take for XDG_RUNTIME_DIR.
//
// Purpose: the session manager sets XDG_RUNTIME_DIR; without it Qt falls
// back to /tmp/runtime-USER, a predictable name in a shared folder that
// another local user can create first, and the program would then not start.
// The fallback here is a folder under the user's own home instead, which no
// other user can create or swap.
//
// Flow (POSIX): launch() calls settle_runtime_dir() first thing, while the
// process has one thread. XDG_RUNTIME_DIR set to an absolute path: left as it
// is (Qt checks it). Otherwise <home>/.cache/<app id>/runtime is made 0700 if
// absent, checked (a real folder, not a link; this user's; no access for
// others, taken away if it had some) and XDG_RUNTIME_DIR is set to it.
// Windows: the runtime folder is the profile's; nothing to do.
#include <filesystem>

#include "base/result.hpp"

namespace platform {

// Before any thread exists (it may set an environment variable).
base::Status settle_runtime_dir();

#ifndef _WIN32
// The private fallback folder under `home`, made and checked as above.
base::Result<std::filesystem::path> private_runtime_dir(const std::filesystem::path& home);
#endif

}  // namespace platform
