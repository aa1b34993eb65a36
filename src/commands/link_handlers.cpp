#include "build_config.hpp"
#include "commands/link_handlers.hpp"

#include "commands/window_commands.hpp"
#include "core/url.hpp"
#include "login/pending.hpp"

namespace commands {
namespace {

constexpr std::string_view kScheme = build::url_scheme;

// One address from either road. True when a charge link arrived.
bool handle_address(Injected& in, const std::string& address) {
  auto link = core::parse_charge_link(address);
  if (!link) {
    if (in.pending) login::handle_auth_callback(*in.pending, address);
    return false;
  }
  if (in.charge_link) {
    // A broken lock drops the link; the page is still told and the window
    // still comes forward, and take_charge_link then finds nothing.
    if (auto slot = in.charge_link->lock()) **slot = std::move(*link);
  }
  if (in.host) in.host->emit_event("charge-link", nullptr);
  return true;
}

void bring_forward(Injected& in, bool link_arrived) {
  if (!in.host) return;
  in.host->show_main_window();
  if (link_arrived) fullscreen_operation(*in.host, true);
}

}  // namespace

void handle_opened_urls(Injected& in, const std::vector<std::string>& urls) {
  bool link_arrived = false;
  for (const auto& url : urls) link_arrived = handle_address(in, url) || link_arrived;
  bring_forward(in, link_arrived);
}

void handle_second_launch(Injected& in, const std::vector<std::string>& args) {
  bool link_arrived = false;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i].starts_with(kScheme)) link_arrived = handle_address(in, args[i]) || link_arrived;
  bring_forward(in, link_arrived);
}

std::optional<std::string> current_link_from_args(const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  auto url = core::parse_url(args[1]);
  if (!url || url->scheme != kScheme) return std::nullopt;
  return args[1];
}

}  // namespace commands
