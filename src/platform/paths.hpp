#pragma once
// Where the program's files are: its data folder, its own executable and the
// folder the card-terminal SDK is loaded from.
#include <filesystem>

#include "base/result.hpp"

namespace platform {

// The current user's roaming application-data folder joined with the
// application identifier. Windows: FOLDERID_RoamingAppData. Elsewhere:
// $XDG_DATA_HOME, else ~/.local/share. Not created here.
base::Result<std::filesystem::path> data_dir();

// The running executable's full path.
base::Result<std::filesystem::path> executable_path();

// The SDK folder rule: "plugpag" beside the executable when an entry of that
// name exists (whatever its kind), else the executable's folder, else (the
// executable unknown) an empty path.
std::filesystem::path sdk_dir_for(const base::Result<std::filesystem::path>& executable);
inline std::filesystem::path sdk_dir() { return sdk_dir_for(executable_path()); }

}  // namespace platform
