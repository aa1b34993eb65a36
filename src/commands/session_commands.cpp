// logout (inline), billing and organizations (tasks on the blocking pool).
// The page's billing calls never record a payment or a refund: those go only
// from the sale journal (money/desk_outbox.cpp), so a charge cannot become
// paid without a sale the shell made.
#include <algorithm>
#include <cctype>
#include <vector>

#include "commands/command_table.hpp"
#include "core/args.hpp"
#include "core/settings.hpp"
#include "session/billing.hpp"
#include "session/session_store.hpp"
#include "money/money_texts.hpp"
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX decoded once; false when nothing was decoded.
bool percent_decode(std::string& text) {
  std::string out;
  bool decoded = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
      decoded = true;
    } else {
      out += text[i];
    }
  }
  text = std::move(out);
  return decoded;
}

// The path as a server may read it: without query and fragment, decoded
// (again while anything is left to decode), either slash, no empty or "."
// segments, ".." going up, letters in lower case.
std::vector<std::string> path_segments(std::string path) {
  path = path.substr(0, path.find_first_of("?#"));
  for (int round = 0; round < 4 && percent_decode(path); ++round) {
  }
  std::vector<std::string> segments;
  std::string segment;
  auto flush = [&] {
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    segment.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      segment += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  flush();
  return segments;
}

// POST /charges/{id}/complete and /refund-external record money.
bool records_money(const std::string& path) {
  const auto segments = path_segments(path);
  return segments.size() >= 3 && segments.front() == "charges" &&
         (segments.back() == "complete" || segments.back() == "refund-external");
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
  if (records_money(*path)) return base::fail(core::tr(money::texts::kRecordsOnlyFromJournal));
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
      {"billing", core::RunsOn::Task, [&context](const base::Json& args) { return billing(context, args); }});
  table.add({"organizations", core::RunsOn::Task,
             [&context](const base::Json&) { return organizations(context); }});
}

}  // namespace commands
