// The journal's commands: what it holds, the operator's view of a day and
// the operator's answers to it. Every one reads or writes the journal, so
// every one runs on the pool once the journal has started
// (commands/journal_ready.hpp): never on the window's thread.
//
//   money_status     (task)   the running operation and the open entries;
//                             while the journal starts, at once: nothing
//                             runs yet (a payment waits for the journal)
//                             and "getting_ready": true
//   journal_today    (task)   a day's entries and totals, doubts first
//                             {day?: "YYYY-MM-DD"} (absent: today, with the open ones)
//   resolve_doubt    (task)   the operator's answer to an entry in doubt
//                             {entryId, charged, transactionCode?}
//   acknowledge_journal_problem (task) the operator read that the journal
//                             could not be read: the money goes on
#include "commands/command_table.hpp"
#include "commands/command_texts.hpp"
#include "commands/journal_ready.hpp"
#include "core/args.hpp"
#include "money/day_texts.hpp"
#include "money/money_desk.hpp"

namespace commands {

using base::Json;
using base::Result;

namespace {

constexpr Translated kNotStarted{kStillStarting};

Json empty_status() {
  return Json{{"busy", nullptr}, {"awaiting_recording", 0}, {"in_doubt", 0},
              {"open", Json::array()}, {"journal_problem", nullptr}};
}

}  // namespace

void add_journal_commands(core::CommandTable& into, CommandContext& context) {
  into.add({"money_status", core::RunsOn::Task, [&context](const Json&) -> Result<Json> {
               money::MoneyDesk* money = money_desk(context);
               if (!money) return empty_status();
               if (!journal_started(context)) return getting_ready(empty_status());
               return money->status();
             }});
  // The others wait for the journal's start.
  core::CommandTable table;
  table.add({"journal_today", core::RunsOn::Task, [&context](const Json& args) -> Result<Json> {
               constexpr const char* command = "journal_today";
               auto given = core::args::optional_value(args, "day", command);
               if (!given) return base::fail(given.error());
               std::string day;
               if (*given) {
                 auto text = core::args::string(args, "day", command);
                 if (!text) return base::fail(text.error());
                 if (text->empty()) return base::fail(money::day_texts::bad_day(*text));
                 day = *text;
               }
               money::MoneyDesk* money = money_desk(context);
               if (!money) return base::fail(kNotStarted);
               return money->today(day);
             }});
  table.add({"resolve_doubt", core::RunsOn::Task, [&context](const Json& args) -> Result<Json> {
               constexpr const char* command = "resolve_doubt";
               auto entry = core::args::string(args, "entryId", command);
               if (!entry) return base::fail(entry.error());
               auto charged = core::args::boolean(args, "charged", command);
               if (!charged) return base::fail(charged.error());
               // Needed only for a sale the customer was charged for.
               auto given = core::args::optional_value(args, "transactionCode", command);
               if (!given) return base::fail(given.error());
               std::string code;
               if (*given) {
                 auto text = core::args::string(args, "transactionCode", command);
                 if (!text) return base::fail(text.error());
                 code = *text;
               }
               money::MoneyDesk* money = money_desk(context);
               if (!money) return base::fail(kNotStarted);
               return money->resolve_doubt(*entry, *charged, code);
             }});
  table.add({"acknowledge_journal_problem", core::RunsOn::Task,
             [&context](const Json&) -> Result<Json> {
               money::MoneyDesk* money = money_desk(context);
               if (!money) return empty_status();
               return money->acknowledge_journal_problem();
             }});
  for (const core::CommandSpec& spec : table.all()) {
    into.add({spec.name, spec.runs, after_journal_ready(context, spec.handler)});
  }
}

}  // namespace commands
