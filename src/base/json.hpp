#pragma once
// One JSON type for the whole program. The ordered flavour keeps members in
// the order they were inserted, so records go out with their members in the
// documented order.
#include <nlohmann/json.hpp>

namespace base {
using Json = nlohmann::ordered_json;
}
