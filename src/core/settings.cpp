#include "core/settings.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "base/bounded_json.hpp"
#include "base/utf8.hpp"
#include "build_config.hpp"
#include "core/unicode_space.hpp"
#include "platform/data_file.hpp"
#include "platform/file_write.hpp"
#include "platform/owner_only.hpp"

namespace core {
namespace {

constexpr const char* kFileName = "settings.json";
// Three short strings; anything past this is not a settings file of ours.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// Reads the settings object with the event interface, so that a member
// written twice is noticed (a DOM parse would silently keep one of them).
class SettingsReader : public nlohmann::json_sax<base::Json> {
 public:
  Settings settings;
  bool bad = false;

  bool null() override { return scalar(false, {}); }
  bool boolean(bool) override { return scalar(false, {}); }
  bool number_integer(number_integer_t) override { return scalar(false, {}); }
  bool number_unsigned(number_unsigned_t) override { return scalar(false, {}); }
  bool number_float(number_float_t, const string_t&) override { return scalar(false, {}); }
  bool string(string_t& value) override { return scalar(true, value); }
  bool binary(binary_t&) override { return scalar(false, {}); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (depth_ == 1) {
      key_ = name;
      // One of the three written twice; other members are ignored, repeats included.
      if (stored_key() && !seen_.insert(name).second) return reject();
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return reject();
  }

 private:
  bool reject() {
    bad = true;
    return false;
  }
  bool stored_key() const { return key_ == "org_id" || key_ == "mode" || key_ == "com_port"; }

  // A value at the top level is no object; a value of a stored member must be a string.
  bool scalar(bool is_string, const std::string& value) {
    if (depth_ == 0) return reject();
    if (depth_ == 1 && stored_key()) {
      if (!is_string) return reject();
      if (key_ == "org_id") settings.org_id = value;
      if (key_ == "mode") settings.mode = value;
      if (key_ == "com_port") settings.com_port = value;
    }
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0 && !object) return reject();
    if (depth_ == 1 && stored_key()) return reject();
    if (std::size_t(depth_) >= base::kMaxJsonDepth) return reject();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::string key_;
  std::set<std::string> seen_;
};

std::optional<Settings> decode(const std::string& text) {
  SettingsReader reader;
  bool ok = false;
  try {
    ok = base::Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!ok || reader.bad) return std::nullopt;
  return reader.settings;
}

// The file's text; nothing when it is absent, or refused (not a regular
// file, too large: said once on the standard error, and the defaults apply).
std::optional<std::string> read_file(const std::filesystem::path& file) {
  // Written owner-only; one an earlier version or a copy left open to
  // others is narrowed at its first read, at start.
  auto text = platform::read_data_file(file, kMaxSettingsBytes, platform::FileAccess::OwnerOnly);
  if (!text) {
    std::fprintf(stderr, "settings ignored: %s\n", text.error().c_str());
    return std::nullopt;
  }
  return std::move(*text);
}

std::string quoted(const std::string& value) {
  return base::Json(value).dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

}  // namespace

base::Json Settings::stored_json() const {
  return base::Json{{"org_id", org_id}, {"mode", mode}, {"com_port", com_port}};
}

std::string resolve_api_base() {
  const char* from_env = std::getenv("TARVO_POS_API_URL");
  std::string base = from_env ? from_env : build::default_api_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Settings load_settings(const std::filesystem::path& data_dir) {
  Settings settings;
  if (auto text = read_file(data_dir / kFileName)) {
    if (auto decoded = decode(*text)) settings = std::move(*decoded);
  }
  if (!is_valid_org_id(settings.org_id)) {
    std::fprintf(stderr, "settings: the stored organisation is unfit for a request and is ignored\n");
    settings.org_id.clear();
  }
  settings.api_base = resolve_api_base();
  return settings;
}

std::string settings_file_text(const Settings& settings) {
  return "{\n"
         "  \"org_id\": " + quoted(settings.org_id) + ",\n"
         "  \"mode\": " + quoted(settings.mode) + ",\n"
         "  \"com_port\": " + quoted(settings.com_port) + "\n"
         "}";
}

base::Status save_settings(const std::filesystem::path& data_dir, const Settings& settings) {
  // The folder also holds the session and the SDK log: owner only.
  if (auto made = platform::create_owner_only_folder(data_dir); !made) return made;
  return platform::replace_file(data_dir / kFileName, settings_file_text(settings),
                                platform::FileAccess::OwnerOnly);
}

namespace {

// Characters that end, split or disguise a header value, or show one thing
// and send another: controls (Cc: C0, DEL, C1 such as U+0085 NEXT LINE), the
// line and paragraph separators, and the invisible format characters
// (Cf) that change how a text reads: soft hyphen, Arabic letter mark,
// Mongolian vowel separator, zero-width and directional marks, embeddings,
// overrides and isolates, word joiner and invisible operators, the byte
// order mark and the interlinear annotation marks.
bool unsafe_in_header(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0x2028 || c == 0x2029) return true;
  if (c == 0x00AD || c == 0x061C || c == 0x180E || c == 0xFEFF) return true;
  if (c >= 0x200B && c <= 0x200F) return true;
  if (c >= 0x202A && c <= 0x202E) return true;
  if (c >= 0x2060 && c <= 0x206F) return true;
  if (c >= 0xFFF9 && c <= 0xFFFB) return true;
  return false;
}

}  // namespace

bool is_valid_org_id(std::string_view id) {
  if (id.size() > kMaxOrgIdBytes || id.find('\x85') != std::string_view::npos) return false;
  for (std::size_t at = 0; at < id.size();) {
    const base::Utf8Unit unit = base::decode_utf8_at(id, at);
    if (!unit.valid || unsafe_in_header(unit.value)) return false;
    at += unit.length;
  }
  return true;
}

Settings apply_patch(Settings settings, const SettingsPatch& patch) {
  if (patch.org_id) settings.org_id = *patch.org_id;
  if (patch.mode && (*patch.mode == "dev" || *patch.mode == "prod")) settings.mode = *patch.mode;
  if (patch.com_port) settings.com_port = trim_unicode_white_space(*patch.com_port);
  return settings;
}

}  // namespace core
