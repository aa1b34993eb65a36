#pragma once
// plugpag.log in the data folder: one record a line, each written by
// opening for append, writing and closing. Only a regular file is written
// (never through a link, never waiting on a FIFO: platform/owner_only.hpp);
// the log is best effort, so a refusal or failure stops nothing and is said
// once on the standard error. Every text goes in with its control characters
// escaped (a line break in a user reference from billing is "\n", never a
// line of its own).
#include <filesystem>
#include <string>
#include <string_view>

namespace terminal {

// `text` with C0 controls, DEL, C1 controls (U+0080 to U+009F) and the line
// and paragraph separators written as escapes (\n, \r, \t, \xNN per byte),
// and the backslash doubled, so that one record stays one line.
std::string escape_log_text(std::string_view text);

// Appends `line`, escaped, and a line feed to the file at `path`, creating it
// when missing. Never throws.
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
