#pragma once
// The operator's stored choices, in <data_dir>/settings.json. No cache:
// every reader loads the file anew.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace core {

struct Settings {
  std::string api_base;         // resolved at every load, never stored or sent to the page
  std::string org_id;
  std::string mode = "prod";
  std::string com_port;
  base::Json stored_json() const;     // {org_id, mode, com_port}
};

struct SettingsPatch {
  std::optional<std::string> org_id;
  std::optional<std::string> mode;
  std::optional<std::string> com_port;
};

// The billing service base address: TARVO_POS_API_URL when set, else the
// built-in one; trailing "/" removed.
std::string resolve_api_base();

// Never fails: a file that cannot be read gives the defaults, and an
// organisation that is_valid_org_id refuses is dropped (none chosen); each
// said on the standard error. A file of ours open to others (an earlier
// version's, or a copy) is narrowed to owner-only as it is read.
Settings load_settings(const std::filesystem::path& data_dir);
base::Status save_settings(const std::filesystem::path& data_dir, const Settings& settings);

// An organisation id is sent in a header of every billing request: it must
// be valid UTF-8 of at most kMaxOrgIdBytes, without control characters (C0,
// DEL, C1, and no 0x85 byte at all: NEXT LINE to a Latin-1 reader), line or
// paragraph separators, or the invisible format characters that change how
// it reads. update_settings, a link's organisation and load_settings (a
// planted file) all apply it.
inline constexpr std::size_t kMaxOrgIdBytes = 256;
bool is_valid_org_id(std::string_view id);

// The merge of update_settings: org_id verbatim; mode only when exactly "dev"
// or "prod" (anything else is dropped); com_port trimmed of white space.
Settings apply_patch(Settings settings, const SettingsPatch& patch);

// The exact bytes of settings.json for these settings.
std::string settings_file_text(const Settings& settings);

}  // namespace core
