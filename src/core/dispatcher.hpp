#pragma once
// The command surface between the page and the shell.
//
//   page ── call(name, args JSON text) ──► Dispatcher
//             │ access list (window "main", own origin only)
//             │ exact name lookup in the CommandTable
//             ├─ inline: handler on the UI thread, reply before returning
//             ├─ task:   handler on the BlockingPool, reply posted to the UI thread
//             └─ page call: as task, on the page's share of the pool (PoolShare)
//   page ◄── Reply (a JSON value, or one error string)
//
// The table and its entries are in core/command_table.hpp; what the handlers
// need besides their arguments is captured when the table is built.
// dispatch() is called on the UI thread, and every reply is delivered there.
#include <functional>
#include <set>
#include <string>

#include "base/json.hpp"
#include "core/blocking_pool.hpp"
#include "core/command_table.hpp"
#include "core/shell_host.hpp"

namespace core {

// Permissions "allow-<name>" / "deny-<name>" with hyphens for underscores.
std::string allow_permission(const std::string& command);
std::string deny_permission(const std::string& command);

// A window's granted permissions. A command runs only when its allow entry is
// granted and its deny entry is not.
struct Capability {
  std::string window;  // "main"
  std::set<std::string> permissions;
  bool permits(const std::string& command) const;
  // Whether a named permission (a shell built-in such as
  // "core:window:allow-start-dragging") is granted.
  bool grants(const std::string& permission) const { return permissions.count(permission) > 0; }
};

struct Reply {
  bool ok;
  base::Json value;  // the success value, or the error string
  static Reply success(base::Json v) { return {true, std::move(v)}; }
  static Reply failure(std::string text) { return {false, base::Json(std::move(text))}; }
};

// How many of the page's calls to outside services hold a pool worker at
// once; more wait their turn in the share. The page makes one or two at a
// time (the charge of a link, the name of the one waiting), so a handful is
// plenty, and the 64-worker pool keeps all but these for everything else.
inline constexpr std::size_t kPageShareWorkers = 8;

class Dispatcher {
 public:
  Dispatcher(CommandTable table, Capability capability, BlockingPool& pool, ShellHost& host);

  // args_json is the page's argument object as JSON text. `window` and
  // `trusted_origin` describe the caller: calls from any other window, or
  // from a page that is not the program's own, are refused.
  // `reply` runs exactly once, on the UI thread.
  void dispatch(const std::string& window, bool trusted_origin, const std::string& name,
                const std::string& args_json, std::function<void(Reply)> reply);

 private:
  CommandTable table_;
  Capability capability_;
  BlockingPool& pool_;
  PoolShare page_share_;
  ShellHost& host_;
};

}  // namespace core
