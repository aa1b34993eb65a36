/*
 * Parses and edits INI-style text line by line, as Desktop Entry and mimeapps.list files use it.
 * split_lines cuts the text; group_of and key_of classify each trimmed line; find_value and
 * set_value walk the lines and track whether the current group is the wanted one.
 * quote_exec_argument builds an Exec argument in two passes, and read_text tells a missing file
 * from an unreadable one.
 */
#include "platform/desktop_entry.hpp"

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace platform::desktop {
namespace {

// Strips spaces and tabs from both ends, and also a trailing '\r', so CRLF lines compare equal to
// LF ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A final newline adds no empty line, and empty text gives no lines; set_value rejoins with '\n'
// after each line, so its output ends in a newline.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The group name when the line is a group header.
std::optional<std::string_view> group_of(std::string_view line) {
  line = trim(line);
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    return line.substr(1, line.size() - 2);
  }
  return std::nullopt;
}

// The key of a "key=value" line (nothing for comments and blank lines).
std::optional<std::string_view> key_of(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() == '#') return std::nullopt;
  auto eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(t.substr(0, eq));
}

}  // namespace

base::Result<std::string> quote_exec_argument(std::string_view argument) {
  // Without a reserved character the argument goes unquoted: xdg-open's
  // generic mode (no desktop session) takes the first word of Exec as the
  // program and cannot run a quoted one.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool plain =
      !argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos;
  std::string quoted = plain ? "" : "\"";
  for (char c : argument) {
    // Every character is checked, plain or not, and a single control byte refuses the whole
    // argument.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return base::fail("the path contains a control character and cannot be registered");
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  // The second pass runs only for quoted arguments: the string value rule reads backslash escapes,
  // so each backslash is doubled. Example: a"b becomes "a\"b" after the first pass and "a\\"b"
  // after this one.
  if (plain) return quoted;
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::optional<std::string> find_value(std::string_view text, std::string_view group,
                                      std::string_view key) {
  bool inside = false;
  for (std::string_view line : split_lines(text)) {
    if (auto g = group_of(line)) {
      // A header of another group ends the wanted one, and a repeat of the wanted group is
      // searched again.
      inside = *g == group;
      continue;
    }
    if (!inside) continue;
    if (auto k = key_of(line); k && *k == key) {
      std::string_view t = trim(line);
      // The first matching key wins; its value is whatever follows the first '=', with spaces
      // trimmed.
      return std::string(trim(t.substr(t.find('=') + 1)));
    }
  }
  return std::nullopt;
}

std::string set_value(std::string_view text, std::string_view group, std::string_view key,
                      std::string_view value) {
  std::string entry = std::string(key) + "=" + std::string(value);
  std::vector<std::string_view> lines = split_lines(text);
  std::vector<std::string> out(lines.begin(), lines.end());

  bool inside = false;
  std::optional<std::size_t> last_in_group;  // last non-blank line of the group
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto g = group_of(lines[i])) {
      inside = *g == group;
      // The header itself counts as a line of the group, so a group with no keys still gets the
      // entry directly below its header.
      if (inside) last_in_group = i;
      continue;
    }
    if (!inside) continue;
    if (auto k = key_of(lines[i]); k && *k == key) {
      // Only the first matching key is replaced, and the text is returned at once; later
      // duplicates keep their lines.
      out[i] = entry;
      std::ostringstream joined;
      for (std::size_t j = 0; j < out.size(); ++j) joined << out[j] << '\n';
      return joined.str();
    }
    if (!trim(lines[i]).empty()) last_in_group = i;
  }
  if (last_in_group) {
    // The entry goes after the last non-blank line of the group's last occurrence, so blank lines
    // stay as separators before the next group.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(*last_in_group) + 1, entry);
  } else {
    // A blank line separates the new group from text that does not already end in one.
    if (!out.empty() && !trim(out.back()).empty()) out.push_back("");
    out.push_back("[" + std::string(group) + "]");
    out.push_back(entry);
  }
  std::ostringstream joined;
  for (const std::string& line : out) joined << line << '\n';
  return joined.str();
}

base::Result<std::optional<std::string>> read_text(const std::filesystem::path& file) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  // Any other status, including a failed query, falls through to the open, and a failed open
  // becomes the error.
  if (status.type() == std::filesystem::file_type::not_found) return std::optional<std::string>();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return base::fail(ec ? ec.message() : std::error_code(errno, std::system_category()).message());
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return base::fail("cannot read " + file.string());
  return std::optional<std::string>(text.str());
}

}  // namespace platform::desktop
