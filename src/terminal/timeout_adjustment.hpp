#pragma once
// Stretches the SDK's serial waits: installed after each SDK load and before
// the terminal connection.
#include <filesystem>

namespace terminal {
void install_timeout_adjustment(const std::filesystem::path& log_path);
}
