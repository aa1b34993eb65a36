#include "build_config.hpp"
#include "commands/link_handlers.hpp"

#include "commands/window_commands.hpp"
#include "core/url.hpp"
#include "login/auth_callback.hpp"
#include "money/money_desk.hpp"

namespace commands {
namespace {

constexpr std::string_view kScheme = build::url_scheme;

// While the page fetches the charge, the terminal connects (when it is not
// connected yet): the payment then starts as soon as the charge is in, not
// after the connection as well. A charge the page then refuses simply
// leaves the terminal connected.
void connect_ahead(CommandContext& context) {
  if (!context.pool || !context.state || !context.state->money) return;
  try {
    context.pool->spawn([money = context.state->money] { money->connect_ahead(); });
  } catch (const std::exception&) {
    // No thread to spare: the payment connects as it always did.
  }
}

// One address from either road. True when a charge link arrived.
bool handle_address(CommandContext& context, const std::string& address) {
  auto link = core::parse_charge_link(address);
  if (!link) {
    if (context.pending) login::handle_auth_callback(*context.pending, address);
    return false;
  }
  if (context.charge_link) {
    // A broken lock drops the link; the page is still told and the window
    // still comes forward, and take_charge_link then finds nothing.
    if (auto slot = context.charge_link->lock()) **slot = std::move(*link);
  }
  if (context.host) context.host->emit_event("charge-link", nullptr);
  connect_ahead(context);
  return true;
}

void bring_forward(CommandContext& context, bool link_arrived) {
  if (!context.host) return;
  context.host->show_main_window();
  if (link_arrived) fullscreen_operation(*context.host, true);
}

}  // namespace

void handle_opened_urls(CommandContext& context, const std::vector<std::string>& urls) {
  bool link_arrived = false;
  for (const auto& url : urls) link_arrived = handle_address(context, url) || link_arrived;
  bring_forward(context, link_arrived);
}

void handle_second_launch(CommandContext& context, const std::vector<std::string>& args) {
  bool link_arrived = false;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i].starts_with(kScheme)) link_arrived = handle_address(context, args[i]) || link_arrived;
  bring_forward(context, link_arrived);
}

std::optional<std::string> current_link_from_args(const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  auto url = core::parse_url(args[1]);
  if (!url || url->scheme != kScheme) return std::nullopt;
  return args[1];
}

}  // namespace commands
