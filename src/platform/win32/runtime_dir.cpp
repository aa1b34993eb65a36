#include "platform/runtime_dir.hpp"

namespace platform {

// Qt's runtime folder on Windows is in the user's own profile.
base::Status settle_runtime_dir() { return {}; }

}  // namespace platform
