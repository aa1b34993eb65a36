#pragma once
// The table of commands the page may call: each entry names a command, says
// where its handler runs and holds the handler. The Dispatcher
// (core/dispatcher.hpp) looks calls up here by exact name.
//
//   commands layer ── add(CommandSpec) ──► CommandTable ◄── find(name) ── Dispatcher
//
// What a handler needs besides its arguments (the application state, the
// sign-in in flight, the waiting charge link, the host) is captured when the
// table is built; the page never sends it. Built once on the UI thread before
// the dispatcher takes it; read-only afterwards.
#include <functional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace core {

// Inline: on the UI thread, answered before dispatch returns.
// Task: on the BlockingPool, the reply posted back to the UI thread.
// PageCall: as Task, on the page's own small share of the pool (the
//   Dispatcher's PoolShare of kPageShareWorkers): the page's calls to an
//   outside service, which that service can keep waiting for good, never
//   take the workers the money path's own calls need.
enum class RunsOn { Inline, Task, PageCall };

// Decodes its own arguments (strictly, see args.hpp) and does the work.
using CommandHandler = std::function<base::Result<base::Json>(const base::Json& args)>;

struct CommandSpec {
  std::string name;  // lower snake case, matched exactly
  RunsOn runs;
  CommandHandler handler;
};

class CommandTable {
 public:
  void add(CommandSpec entry);  // a name listed twice is a programming error (logic_error)
  const CommandSpec* find(const std::string& name) const;  // exact, case-sensitive
  const std::vector<CommandSpec>& all() const { return specs_; }

 private:
  std::vector<CommandSpec> specs_;
};

}  // namespace core
