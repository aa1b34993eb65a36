// The entries' JSON form: the old journal file, read once for the import
// into the database (the program never writes it), and the names of kinds
// and states.
#include "journal/sale_journal.hpp"

#include <chrono>

#include "base/bounded_json.hpp"
#include "core/sdk_reference.hpp"

namespace journal {
namespace {

// parse refuses a document whose "version" is anything other than this value.
constexpr int kFormatVersion = 1;

// Reads one optional member. A missing member leaves `out` at its default. A present member of the
// wrong type returns false, and from_json then rejects the whole entry.
template <class T>
bool read(const base::Json& json, const char* name, T& out) {
  auto it = json.find(name);
  if (it == json.end()) return true;  // absent members keep their default
  try {
    out = it->get<T>();
    return true;
  } catch (const base::Json::exception&) {
    return false;
  }
}

}  // namespace

std::int64_t now_ms() {
  using namespace std::chrono;
  // Wall-clock time, so it can step back or forward when the system clock is changed.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string kind_name(Kind kind) { return kind == Kind::Sale ? "sale" : "refund"; }

std::string status_name(Status status) {
  switch (status) {
    case Status::Asked: return "asked";
    case Status::Approved: return "approved";
    case Status::Recorded: return "recorded";
    case Status::NoSale: return "no_sale";
  }
  // Reached only for a value outside the four enumerators.
  return "asked";
}

std::optional<Kind> kind_from(const std::string& name) {
  if (name == "sale") return Kind::Sale;
  if (name == "refund") return Kind::Refund;
  return std::nullopt;
}

std::optional<Status> status_from(const std::string& name) {
  // Maps names back through status_name, so the two directions cannot drift apart.
  for (Status s : {Status::Asked, Status::Approved, Status::Recorded, Status::NoSale})
    if (status_name(s) == name) return s;
  return std::nullopt;
}

std::string terminal_reference_of(const Entry& entry) {
  // An empty terminal_reference means the entry predates the field, so the reference is derived
  // from user_reference instead.
  return entry.terminal_reference.empty() ? core::terminal_reference(entry.user_reference)
                                          : entry.terminal_reference;
}

// Reads "transaction_code" from the stored result when it is a string. A refund whose answer had
// none falls back to its charge id; a sale without one gives "".
std::string Entry::transaction_code() const {
  std::string code;
  if (result.is_object()) {
    auto it = result.find("transaction_code");
    if (it != result.end() && it->is_string()) code = it->get<std::string>();
  }
  if (code.empty() && kind == Kind::Refund) return charge_id;
  return code;
}

// Requires a non-empty id and charge_id and a known kind and status. A "result" that is not an
// object is ignored and the empty object stays. A "predecessor" that is present must be a string,
// so even a null value rejects the entry, while an absent one leaves nullopt.
std::optional<Entry> Entry::from_json(const base::Json& json) {
  if (!json.is_object()) return std::nullopt;
  Entry e;
  std::string kind, status;
  const bool ok = read(json, "id", e.id) && read(json, "kind", kind) &&
                  read(json, "charge_id", e.charge_id) && read(json, "org_id", e.org_id) &&
                  read(json, "mode", e.mode) && read(json, "status", status) &&
                  read(json, "started_at", e.started_at) &&
                  read(json, "answered_at", e.answered_at) && read(json, "amount", e.amount) &&
                  read(json, "user_reference", e.user_reference) &&
                  read(json, "method", e.method) && read(json, "installments", e.installments) &&
                  read(json, "sale_code", e.sale_code) && read(json, "recovered", e.recovered) &&
                  read(json, "note", e.note) && read(json, "record_attempts", e.record_attempts) &&
                  read(json, "next_record_at", e.next_record_at) &&
                  read(json, "resolved_by", e.resolved_by) &&
                  read(json, "resolved_at", e.resolved_at) && read(json, "label", e.label) &&
                  read(json, "terminal_reference", e.terminal_reference) &&
                  read(json, "terminal_connection", e.terminal_connection);
  if (!ok || e.id.empty() || e.charge_id.empty()) return std::nullopt;
  if (kind != "sale" && kind != "refund") return std::nullopt;
  e.kind = kind == "sale" ? Kind::Sale : Kind::Refund;
  const auto parsed = status_from(status);
  if (!parsed) return std::nullopt;
  e.status = *parsed;
  if (auto it = json.find("result"); it != json.end() && it->is_object()) e.result = *it;
  if (auto it = json.find("predecessor"); it != json.end()) {
    if (!it->is_string()) return std::nullopt;
    e.predecessor = it->get<std::string>();
  }
  return e;
}

// Either every entry of the old file is read, or the result is nullopt. One malformed entry, a
// wrong version or a missing "entries" array rejects the whole file.
std::optional<std::vector<Entry>> parse(const std::string& text) {
  const auto bounded = base::parse_bounded(text);
  if (!bounded || !bounded->is_object()) return std::nullopt;
  const base::Json& doc = *bounded;
  auto version = doc.find("version");
  auto list = doc.find("entries");
  if (version == doc.end() || *version != kFormatVersion || list == doc.end() ||
      !list->is_array())
    return std::nullopt;
  std::vector<Entry> entries;
  for (const base::Json& item : *list) {
    auto entry = Entry::from_json(item);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace journal
