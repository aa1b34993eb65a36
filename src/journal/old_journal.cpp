#include "journal/old_journal.hpp"

#include "base/bounded_json.hpp"

namespace journal {
namespace {

// Takes `json` as one item of the list.
void take(const base::Json* json, Salvaged& out) {
  const auto entry = json ? Entry::from_json(*json) : std::nullopt;
  if (!entry) {
    ++out.unread;
    return;
  }
  if (entry->open()) out.open.push_back(*entry);
}

// The items of the "entries" list of a document that does not parse: every
// complete object at the list's own level, read on its own.
void scan(const std::string& text, Salvaged& out) {
  const auto key = text.find("\"entries\"");
  if (key == std::string::npos) return;
  const auto list = text.find('[', key);
  if (list == std::string::npos) return;
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  std::size_t start = 0;
  for (std::size_t i = list + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (depth++ == 0) start = i;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return;  // the list's own end
      if (--depth == 0) {
        const auto item = base::parse_bounded(std::string_view(text).substr(start, i + 1 - start));
        take(item ? &*item : nullptr, out);
      }
    }
  }
  if (depth > 0) ++out.unread;  // an item cut off
}

}  // namespace

Salvaged salvage(const std::string& text) {
  Salvaged out;
  const auto doc = base::parse_bounded(text);
  if (!doc) {
    scan(text, out);
    return out;
  }
  if (!doc->is_object()) return out;
  const auto list = doc->find("entries");
  if (list == doc->end() || !list->is_array()) return out;
  for (const base::Json& item : *list) take(&item, out);
  return out;
}

}  // namespace journal
