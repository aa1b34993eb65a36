#pragma once
// Addresses of the program's scheme arriving from the system: opened URLs
// (the URL-scheme facility) and second launches (the single-instance lock).
#include <optional>
#include <string>
#include <vector>

#include "commands/command_context.hpp"

namespace commands {

void handle_opened_urls(CommandContext& context, const std::vector<std::string>& urls);
void handle_second_launch(CommandContext& context, const std::vector<std::string>& args);

// The URL-scheme facility's reading of a command line (program path first):
// exactly one further argument that parses as a URL of our scheme.
std::optional<std::string> current_link_from_args(const std::vector<std::string>& args);

}  // namespace commands
