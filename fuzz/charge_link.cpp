// Charge links and the URL parser under them. Properties: no crash; a parsed
// address reparses to the same serialization; a form-encoded list decodes to
// itself; a link's JSON serializes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/charge_link.hpp"
#include "core/url.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto url = core::parse_url(input)) {
    const std::string href = url->href();
    auto again = core::parse_url(href);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->href() == href);
    if (url->query) {
      const core::FormPairs pairs = core::form_decode(*url->query);
      FUZZ_CHECK(core::form_decode(core::form_encode(pairs)) == pairs);
    }
  }

  if (auto link = core::parse_charge_link(input)) {
    FUZZ_CHECK(!link->id.empty());
    FUZZ_CHECK(link->action == "charge" || link->action == "refund");
    (void)link->to_json().dump(-1, ' ', false, base::Json::error_handler_t::replace);
  }
  return 0;
}
