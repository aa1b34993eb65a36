#pragma once
// plugpag.log in the data folder: one record a line, each written by
// opening for append, writing and closing. Failures are ignored.
#include <filesystem>
#include <string_view>

namespace terminal {

// Appends `line` and a line feed to the file at `path`, creating it when
// missing. Never throws.
void append_log_line(const std::filesystem::path& path, std::string_view line) noexcept;

// The serial lines: "serial: " + message, to the path set by the first
// installation of the time-out adjustment; dropped before that. Never throws.
void append_serial_log(std::string_view message) noexcept;

// The SDK log path of this process: set once, by the first call, to
// `path`; later calls leave it unchanged.
void set_sdk_log_path_once(const std::filesystem::path& path) noexcept;

// The path set by set_sdk_log_path_once; empty before that.
std::filesystem::path sdk_log_path();

}  // namespace terminal
