#pragma once
// application/x-www-form-urlencoded serialisation of ordered pairs.
#include <string>
#include <utility>
#include <vector>

namespace session {

using FormList = std::vector<std::pair<std::string, std::string>>;

// Space as "+", everything but ASCII letters, digits and "*-._" as %XX.
std::string encode_form(const FormList& pairs);

}  // namespace session
