/*
 * Checks are made in a fixed order: window and origin, the name lookup, the permission, then
 * argument depth and shape. Only then does the handler run, inline or spawned on the pool or the
 * page's share.
 */
#include "core/dispatcher.hpp"

#include <exception>

#include "base/bounded_json.hpp"

namespace core {
namespace {

// For example, "take_charge_link" becomes "take-charge-link", giving "allow-take-charge-link".
std::string hyphenated(std::string name) {
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

// Runs a handler; an escaping exception becomes the call's error text.
Reply run_handler(const CommandHandler& handler, const base::Json& args, const std::string& name) {
  try {
    base::Result<base::Json> result = handler(args);
    if (result) return Reply::success(std::move(*result));
    return Reply::failure(std::move(result.error()));
  } catch (const std::exception& e) {
    return Reply::failure("command " + name + " failed: " + e.what());
  } catch (...) {
    return Reply::failure("command " + name + " failed");
  }
}

}  // namespace

std::string allow_permission(const std::string& command) { return "allow-" + hyphenated(command); }
std::string deny_permission(const std::string& command) { return "deny-" + hyphenated(command); }

// A deny entry wins: a command granted both allow and deny is refused.
bool Capability::permits(const std::string& command) const {
  return grants(allow_permission(command)) && !grants(deny_permission(command));
}

Dispatcher::Dispatcher(CommandTable table, Capability capability, BlockingPool& pool,
                       ShellHost& host)
    : table_(std::move(table)),
      capability_(std::move(capability)),
      pool_(pool),
      page_share_(pool, kPageShareWorkers),
      host_(host) {}

void Dispatcher::dispatch(const std::string& window, bool trusted_origin, const std::string& name,
                          const std::string& args_json, std::function<void(Reply)> reply) {
  if (window != capability_.window || !trusted_origin) {
    return reply(Reply::failure("command " + name + " not allowed on window " + window));
  }
  const CommandSpec* entry = table_.find(name);
  if (!entry) return reply(Reply::failure("command " + name + " not found"));
  // A listed but unpermitted command gets the same text as a call from a foreign window.
  if (!capability_.permits(name)) {
    return reply(Reply::failure("command " + name + " not allowed on window " + window));
  }

  auto parsed = base::parse_bounded(args_json);
  // Only excess depth gets its own message; any other parse failure becomes null below and is
  // refused as not an object.
  if (!parsed && parsed.error() == base::JsonRefusal::TooDeep) {
    return reply(Reply::failure("invalid args for command `" + name + "`: nested deeper than " +
                                std::to_string(base::kMaxJsonDepth) + " levels"));
  }
  base::Json args = parsed.value_or(nullptr);
  if (!args.is_object()) {
    return reply(Reply::failure("invalid args for command `" + name +
                                "`: expected a JSON object of named arguments"));
  }

  if (entry->runs == RunsOn::Inline) return reply(run_handler(entry->handler, args, name));

  // Task: the handler's blocking work runs on the pool (a page call on the
  // page's share of it); the reply goes back to the user-interface thread.
  ShellHost* host = &host_;
  // The cast gives both arms of the conditional the same type, BlockingPool&.
  BlockingPool& runner = entry->runs == RunsOn::PageCall ? static_cast<BlockingPool&>(page_share_) : pool_;
  try {
    // The handler, arguments, name and reply are captured by value, so the job does not depend on
    // the caller's stack after dispatch returns.
    runner.spawn([handler = entry->handler, args = std::move(args), name, reply, host]() mutable {
      Reply result = run_handler(handler, args, name);
      host->post_to_ui([reply = std::move(reply), result = std::move(result)]() mutable {
        reply(std::move(result));
      });
    });
  } catch (const std::exception& e) {
    // When no worker can be had the reply is given here on the UI thread, so reply still runs
    // once.
    reply(Reply::failure("command " + name + " could not start: " + e.what()));
  }
}

}  // namespace core
