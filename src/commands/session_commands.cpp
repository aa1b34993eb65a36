// logout (inline), billing and organizations (page calls, on the page's own
// share of the blocking pool: a billing service that never answers them
// cannot hold the workers the money path needs).
// The page's billing calls are only those page_billing.hpp lists: never a
// payment or a refund recorded, which go only from the sale journal
// (money/desk_outbox.cpp), so a charge cannot become paid without a sale the
// shell made.
#include "commands/command_table.hpp"
#include "commands/page_billing.hpp"
#include "core/args.hpp"
#include "core/settings.hpp"
#include "session/billing.hpp"
#include "session/session_store.hpp"
#include "session/session_texts.hpp"

namespace commands {
namespace {

session::SessionStore* store_of(CommandContext& context) {
  return context.state && context.state->session ? context.state->session.get() : nullptr;
}

base::Result<base::Json> logout(CommandContext& context) {
  if (auto* store = store_of(context)) {
    if (auto cleared = store->set(std::nullopt); !cleared) return base::fail(cleared.error());
  }
  return nullptr;
}

base::Result<base::Json> billing(CommandContext& context, const base::Json& args) {
  auto method = core::args::string(args, "method", "billing");
  if (!method) return base::fail(method.error());
  auto path = core::args::string(args, "path", "billing");
  if (!path) return base::fail(path.error());
  auto body = core::args::optional_value(args, "body", "billing");
  if (!body) return base::fail(body.error());

  if (auto checked = session::check_billing_path(*path); !checked)
    return base::fail(checked.error());
  // Only what the page needs, before anything else: no request leaves for
  // a call off the list (page_billing.hpp).
  const bool has_body = body->has_value() && !(*body)->is_null();
  if (auto listed = check_page_billing_call(*method, *path, has_body); !listed) {
    return base::fail(listed.error());
  }
  auto* store = store_of(context);
  if (!store) return base::fail(core::tr(session::texts::kSessionExpired));
  core::Settings settings = core::load_settings(context.state->data_dir);
  // The GET of a taken link's charge goes with the link's organisation and
  // mode; they are stored only once billing answered it (link_settings.hpp).
  const auto held = context.link_settings->for_fetch(*method, *path);
  if (held) settings = with_link_settings(std::move(settings), *held);
  auto answer = session::billing_request(*store, settings, *method, *path, *body);
  if (answer && held) {
    core::Settings stored = core::load_settings(context.state->data_dir);
    core::Settings chosen = with_link_settings(stored, *held);
    if (auto saved = core::save_settings(context.state->data_dir, chosen); !saved) {
      return base::fail(saved.error());
    }
    context.link_settings->end_if(*held);
  }
  return answer;
}

base::Result<base::Json> organizations(CommandContext& context) {
  auto* store = store_of(context);
  if (!store) return base::fail(core::tr(session::texts::kSessionExpired));
  return session::fetch_organizations(*store);
}

}  // namespace

void add_session_commands(core::CommandTable& table, CommandContext& context) {
  table.add({"logout", core::RunsOn::Inline, [&context](const base::Json&) { return logout(context); }});
  table.add(
      {"billing", core::RunsOn::PageCall, [&context](const base::Json& args) { return billing(context, args); }});
  table.add({"organizations", core::RunsOn::PageCall,
             [&context](const base::Json&) { return organizations(context); }});
}

}  // namespace commands
