/*
 * Only the build's URL scheme is accepted, with host "charge" or "refund". Slashes are trimmed
 * from both ends of the path, and what is left becomes the id; e.g. "//A1/" gives "A1" and "/a/b"
 * gives "a/b". The first "org" and "mode" query pairs fill org_id and mode; a later duplicate is
 * ignored.
 */
#include "build_config.hpp"
#include "core/charge_link.hpp"

#include "core/url.hpp"

namespace core {
namespace {

// The value of the first pair named exactly `name`.
std::optional<std::string> first_value(const FormPairs& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs)
    if (key == name) return value;
  return std::nullopt;
}

}  // namespace

base::Json ChargeLink::to_json() const {
  base::Json out = base::Json::object();
  out["action"] = action;
  out["id"] = id;
  out["org_id"] = org_id ? base::Json(*org_id) : base::Json(nullptr);
  out["mode"] = mode ? base::Json(*mode) : base::Json(nullptr);
  return out;
}

std::optional<ChargeLink> parse_charge_link(std::string_view address) {
  auto url = parse_url(address);
  if (!url || !url->host) return std::nullopt;
  // The host check runs before the scheme check; both must pass.
  if (*url->host != "charge" && *url->host != "refund") return std::nullopt;
  if (url->scheme != build::url_scheme) return std::nullopt;

  std::string_view path = url->path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // A path of only slashes, or none at all, gives no link.
  if (path.empty()) return std::nullopt;

  ChargeLink link{*url->host, std::string(path), std::nullopt, std::nullopt};
  if (url->query) {
    auto pairs = form_decode(*url->query);
    link.org_id = first_value(pairs, "org");
    link.mode = first_value(pairs, "mode");
  }
  return link;
}

}  // namespace core
