#pragma once
// The old journal file, written the way earlier versions of the program
// wrote it: what the tests and benchmarks plant in a data folder so that the
// program's import (`journal::parse` and the move-in) has something to read.
// The program itself only ever reads this format; it never writes it.
//
// Also the entries' one comparable form: two lists of entries are the same
// when their old-file forms are.
//
// Header only; no state.
#include <string>
#include <vector>

#include "base/json.hpp"
#include "journal/entry.hpp"

namespace journal::old_file {

// One entry as a member of the file's "entries" list: the members common to
// both kinds, those of its kind, and the version-2 members only when known.
inline base::Json entry(const Entry& e) {
  base::Json json = {{"id", e.id},
                     {"kind", kind_name(e.kind)},
                     {"charge_id", e.charge_id},
                     {"org_id", e.org_id},
                     {"mode", e.mode},
                     {"status", status_name(e.status)},
                     {"started_at", e.started_at},
                     {"answered_at", e.answered_at}};
  if (e.kind == Kind::Sale) {
    json["amount"] = e.amount;
    json["user_reference"] = e.user_reference;
    json["method"] = e.method;
    json["installments"] = e.installments;
  } else {
    json["sale_code"] = e.sale_code;
    json["user_reference"] = e.user_reference;  // the refunded sale's
  }
  json["recovered"] = e.recovered;
  json["result"] = e.result;
  json["note"] = e.note;
  if (e.predecessor) json["predecessor"] = *e.predecessor;
  if (e.resolved_at != 0) {
    json["resolved_by"] = e.resolved_by;
    json["resolved_at"] = e.resolved_at;
  }
  json["record_attempts"] = e.record_attempts;
  json["next_record_at"] = e.next_record_at;
  if (!e.label.empty()) json["label"] = e.label;
  if (!e.terminal_reference.empty()) json["terminal_reference"] = e.terminal_reference;
  if (!e.terminal_connection.empty()) json["terminal_connection"] = e.terminal_connection;
  return json;
}

// The whole file's text: the entries under format version 1.
inline std::string text(const std::vector<Entry>& entries) {
  base::Json list = base::Json::array();
  for (const Entry& e : entries) list.push_back(entry(e));
  const base::Json doc = {{"version", 1}, {"entries", std::move(list)}};
  return doc.dump(1, ' ', false, base::Json::error_handler_t::replace) + "\n";
}

// Entries as comparable strings, one per entry.
inline std::vector<std::string> dumps(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(entry(e).dump());
  return out;
}

}  // namespace journal::old_file
