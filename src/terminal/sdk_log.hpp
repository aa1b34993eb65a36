#pragma once
// plugpag.log in the data folder: one record a line, each written by
// opening for append, writing and closing. Failures are ignored.
#include <filesystem>
#include <string_view>

namespace terminal {

// Appends `line` and a line feed to the file at `path`.
void append_log_line(const std::filesystem::path& path, std::string_view line);

// The serial lines: "serial: " + message, to the path set by the first
// installation of the time-out adjustment; dropped before that.
void append_serial_log(std::string_view message);

}  // namespace terminal
