// login (task): the browser sign-in, from the authorize address to the
// stored session.
#include "commands/command_table.hpp"
#include "login/sign_in.hpp"
#include "platform/browser.hpp"
#include "session/accounts_config.hpp"
#include "session/session_store.hpp"
#include "session/session_texts.hpp"

namespace commands {
namespace {

base::Result<base::Json> login_command(CommandContext& context) {
  if (!context.pending || !context.state || !context.state->session)
    return base::fail(core::tr(session::texts::kSessionExpired));
  const auto& accounts = session::accounts_config();
  auto outcome = login::begin_sign_in(*context.pending, {accounts.base_url, accounts.client_id},
                                      platform::open_in_browser);
  if (!outcome) return base::fail(outcome.error());
  // The task already runs on the blocking pool: the wait happens right here.
  auto session = login::wait_for_sign_in(std::move(*outcome));
  if (!session) return base::fail(session.error());
  if (auto stored = context.state->session->set(std::move(*session)); !stored)
    return base::fail(stored.error());
  auto user = context.state->session->current_user();
  return user ? user->to_json() : base::Json(nullptr);
}

}  // namespace

void add_login_commands(core::CommandTable& table, CommandContext& context) {
  table.add({"login", core::RunsOn::Task, [&context](const base::Json&) { return login_command(context); }});
}

}  // namespace commands
