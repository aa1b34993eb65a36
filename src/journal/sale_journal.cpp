#include "journal/sale_journal.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/file_write.hpp"
#include "platform/owner_only.hpp"

namespace journal {
namespace {

constexpr int kFormatVersion = 1;
constexpr std::uintmax_t kLargestFile = 16u << 20;  // far above any real journal

std::optional<Status> status_from(const std::string& name) {
  for (Status s : {Status::Asked, Status::Approved, Status::Recorded, Status::NoSale})
    if (status_name(s) == name) return s;
  return std::nullopt;
}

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

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kLargestFile) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace

std::int64_t now_ms() {
  using namespace std::chrono;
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
  return "asked";
}

std::string Entry::transaction_code() const {
  std::string code;
  if (result.is_object()) {
    auto it = result.find("transaction_code");
    if (it != result.end() && it->is_string()) code = it->get<std::string>();
  }
  if (code.empty() && kind == Kind::Refund) return charge_id;
  return code;
}

base::Json Entry::to_json() const {
  base::Json json = {{"id", id},
                     {"kind", kind_name(kind)},
                     {"charge_id", charge_id},
                     {"org_id", org_id},
                     {"mode", mode},
                     {"status", status_name(status)},
                     {"started_at", started_at},
                     {"answered_at", answered_at}};
  if (kind == Kind::Sale) {
    json["amount"] = amount;
    json["user_reference"] = user_reference;
    json["method"] = method;
    json["installments"] = installments;
  } else {
    json["sale_code"] = sale_code;
    json["user_reference"] = user_reference;  // the refunded sale's
  }
  json["recovered"] = recovered;
  json["result"] = result;
  json["note"] = note;
  if (predecessor) json["predecessor"] = *predecessor;
  if (resolved_at != 0) {
    json["resolved_by"] = resolved_by;
    json["resolved_at"] = resolved_at;
  }
  json["record_attempts"] = record_attempts;
  json["next_record_at"] = next_record_at;
  return json;
}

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
                  read(json, "resolved_at", e.resolved_at);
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

std::string serialize(const std::vector<Entry>& entries) {
  base::Json list = base::Json::array();
  for (const Entry& e : entries) list.push_back(e.to_json());
  base::Json doc = {{"version", kFormatVersion}, {"entries", std::move(list)}};
  return doc.dump(1, ' ', false, base::Json::error_handler_t::replace) + "\n";
}

std::optional<std::vector<Entry>> parse(const std::string& text) {
  const base::Json doc = base::Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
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

SaleJournal::SaleJournal(std::filesystem::path path) : path_(std::move(path)) {}

std::shared_ptr<SaleJournal> SaleJournal::open(const std::filesystem::path& data_dir) {
  std::shared_ptr<SaleJournal> journal(new SaleJournal(data_dir / kFileName));
  std::lock_guard lock(journal->mutex_);
  (void)journal->load_locked();
  return journal;
}

base::Status SaleJournal::load_locked() {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) {
    loaded_ = true;
    return {};
  }
  auto text = read_text_file(path_);
  auto entries = text ? parse(*text) : std::nullopt;
  if (entries) {
    entries_.insert(entries_.begin(), entries->begin(), entries->end());
    loaded_ = true;
    return {};
  }
  // Never overwrite what could not be read: it may be the only trace of a sale.
  auto aside = path_;
  aside += ".unreadable-" + std::to_string(now_ms());
  std::filesystem::rename(path_, aside, ec);
  if (ec) return base::fail(ec.message());
  loaded_ = true;
  problem_ = Problem{"the sale journal could not be read", aside};
  return {};
}

base::Status SaleJournal::write_locked() {
  // A file that could be neither read nor moved aside is not written over.
  if (!loaded_) {
    if (auto loaded = load_locked(); !loaded) return loaded;
  }
  if (auto folder = platform::create_owner_only_folder(path_.parent_path()); !folder) return folder;
  return platform::replace_file(path_, serialize(entries_), platform::FileAccess::OwnerOnly);
}

void SaleJournal::prune_locked() {
  std::size_t closed = 0;
  for (const Entry& e : entries_) closed += e.open() ? 0 : 1;
  if (closed <= kClosedHistory) return;
  std::size_t drop = closed - kClosedHistory;
  std::erase_if(entries_, [&](const Entry& e) {
    if (drop == 0 || e.open()) return false;
    --drop;
    return true;
  });
}

base::Result<Entry> SaleJournal::begin(Entry entry) {
  std::lock_guard lock(mutex_);
  entry.started_at = now_ms();
  entry.id = std::to_string(entry.started_at) + "-" + std::to_string(++counter_);
  entry.status = Status::Asked;
  entries_.push_back(entry);
  prune_locked();
  if (auto written = write_locked(); !written) {
    // Not on disk: the terminal must not be asked, so the entry goes too.
    std::erase_if(entries_, [&](const Entry& e) { return e.id == entry.id; });
    return base::fail(written.error());
  }
  return entry;
}

base::Status SaleJournal::update(const std::string& id, const std::function<void(Entry&)>& change) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return base::fail("no journal entry " + id);
  change(*it);
  prune_locked();
  return write_locked();
}

base::Status SaleJournal::update_each(const std::function<bool(Entry&)>& change) {
  std::lock_guard lock(mutex_);
  bool any = false;
  for (Entry& e : entries_) any = change(e) || any;
  if (!any) return {};
  prune_locked();
  return write_locked();
}

std::optional<Entry> SaleJournal::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_)
    if (e.id == id) return e;
  return std::nullopt;
}

std::vector<Entry> SaleJournal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::optional<Entry> SaleJournal::latest(const std::string& charge_id, Kind kind) const {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->charge_id == charge_id && it->kind == kind) return *it;
  return std::nullopt;
}

Counts SaleJournal::counts(const std::string& live) const {
  std::lock_guard lock(mutex_);
  Counts counts;
  for (const Entry& e : entries_) {
    if (e.status == Status::Approved) ++counts.awaiting_recording;
    if (e.status == Status::Asked && e.id != live) ++counts.in_doubt;
  }
  return counts;
}

std::vector<Entry> SaleJournal::since(std::int64_t from_ms) const {
  std::lock_guard lock(mutex_);
  std::vector<Entry> found;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->started_at >= from_ms || it->open()) found.push_back(*it);
  return found;
}

std::optional<SaleJournal::Problem> SaleJournal::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

void SaleJournal::acknowledge_problem() {
  std::lock_guard lock(mutex_);
  problem_.reset();
}

}  // namespace journal
