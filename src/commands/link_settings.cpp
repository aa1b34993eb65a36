/*
 * Holds a charge link's organisation and mode until the matching charge is fetched. hold()
 * replaces any earlier hold. for_fetch() hands the values only to a GET of exactly one /charges/
 * segment that names the held charge. end_if() clears the hold only while it is unchanged, so a
 * newer link taken during the fetch survives. All state sits under one mutex.
 */
#include "commands/link_settings.hpp"

#include <algorithm>
#include <cctype>

#include "core/url_host.hpp"

namespace commands {

bool LinkSettings::hold(const core::ChargeLink& link) {
  const std::lock_guard guard(mutex_);
  // The hold is reset first, so a rejected link, or one carrying no usable values, still ends any
  // earlier hold.
  held_.reset();
  if (link.org_id && !core::is_valid_org_id(*link.org_id)) return false;
  HeldLinkSettings held{link.id, std::nullopt, std::nullopt};
  if (link.org_id && !link.org_id->empty()) held.org_id = link.org_id;
  if (link.mode && (*link.mode == "dev" || *link.mode == "prod")) held.mode = link.mode;
  // A link whose mode is neither "dev" nor "prod" and which has no organisation holds nothing.
  if (held.org_id || held.mode) held_ = std::move(held);
  return true;
}

void LinkSettings::end() {
  const std::lock_guard guard(mutex_);
  held_.reset();
}

std::optional<HeldLinkSettings> LinkSettings::held() const {
  const std::lock_guard guard(mutex_);
  return held_;
}

std::optional<HeldLinkSettings> LinkSettings::for_fetch(const std::string& method,
                                                        const std::string& path) const {
  constexpr std::string_view kPrefix = "/charges/";
  std::string verb = method;
  std::transform(verb.begin(), verb.end(), verb.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  if (verb != "GET" || !path.starts_with(kPrefix)) return std::nullopt;
  const std::string segment = path.substr(kPrefix.size());
  // This rejects paths such as "/charges/abc/refunds" and "/charges/abc?x".
  if (segment.find_first_of("/?#") != std::string::npos) return std::nullopt;
  const auto held = this->held();
  if (!held) return std::nullopt;
  // The page names the charge escaped once more or not; either way its
  // decoded segment is the link's id, as carried or decoded.
  const std::string decoded = core::url_detail::percent_decode(segment);
  // For example, with a held id of "a%20b", a page segment of "a%2520b" decodes to "a%20b" and
  // "a%20b" decodes to "a b", and both match.
  if (decoded != held->charge_id && decoded != core::url_detail::percent_decode(held->charge_id)) {
    return std::nullopt;
  }
  return held;
}

void LinkSettings::end_if(const HeldLinkSettings& settled) {
  const std::lock_guard guard(mutex_);
  // All three fields are compared, so a re-hold of the same charge with other values is not ended.
  if (held_ && held_->charge_id == settled.charge_id && held_->org_id == settled.org_id &&
      held_->mode == settled.mode) {
    held_.reset();
  }
}

core::Settings with_link_settings(core::Settings settings, const HeldLinkSettings& held) {
  if (held.org_id) settings.org_id = *held.org_id;
  if (held.mode) settings.mode = *held.mode;
  return settings;
}

}  // namespace commands
