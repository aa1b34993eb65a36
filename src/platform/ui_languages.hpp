#pragma once
// The current user's preferred user-interface languages, most preferred
// first, as language names such as "pt-BR" or "pt_BR.UTF-8".
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Windows: GetUserPreferredUILanguages. Elsewhere: the locale environment
// (see first_language_from_env). Empty when the list cannot be read.
std::vector<std::string> preferred_ui_languages();

// Looks up one environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The POSIX rule: the first ':'-separated entry of LANGUAGE when it is not
// empty, else the first non-empty of LC_ALL, LC_MESSAGES and LANG.
std::optional<std::string> first_language_from_env(const EnvLookup& env);

// The process environment as an EnvLookup.
std::optional<std::string> process_env(const char* name);

}  // namespace platform
