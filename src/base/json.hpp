#pragma once
// One JSON type for the whole program. The ordered flavour keeps members in
// the order they were inserted: a record's to_json() writes them in the order
// of its struct's fields, so the terminal's record the journal keeps, the
// answers to the page and the bodies sent to billing come out the same way on
// every run (and tests can compare them as text).
#include <nlohmann/json.hpp>

namespace base {
using Json = nlohmann::ordered_json;
}
