#pragma once
// The organisation and billing mode a charge link carried, held for its
// charge until that charge has been fetched with them.
//
// Purpose: a link (tarvo-billing://charge/ID?org=ORG&mode=MODE) can be opened
// by any web page the operator visits. Its organisation and mode apply to its
// own charge; they become the stored settings only once billing answered that
// charge with them, so a link to a charge that does not exist (or is not that
// organisation's) changes nothing.
//
// Flow:
//   take_charge_link   hold(): the link's values, checked (a link without
//                      them ends any earlier hold)
//   app_info           stored settings with the held values over them: the
//                      page shows what applies to the charge on screen
//   billing            a GET of the held charge is sent with the held values;
//                      when it succeeds they are saved and the hold ends
//   update_settings    the operator's own choice ends the hold
//
// Threading: any thread; one mutex.
#include <mutex>
#include <optional>
#include <string>

#include "core/charge_link.hpp"
#include "core/settings.hpp"

namespace commands {

struct HeldLinkSettings {
  std::string charge_id;  // as the link carried it (still percent-encoded)
  std::optional<std::string> org_id;
  std::optional<std::string> mode;  // "dev" or "prod" only
};

class LinkSettings {
 public:
  // Holds the link's organisation and mode (an invalid mode is dropped, as
  // update_settings drops it); false when its organisation is unfit for a
  // header, and then nothing is held.
  bool hold(const core::ChargeLink& link);
  void end();
  std::optional<HeldLinkSettings> held() const;

  // The held values for a request of `method` to `path` when it is the GET
  // of the held charge.
  std::optional<HeldLinkSettings> for_fetch(const std::string& method,
                                            const std::string& path) const;
  // Ends the hold when it is still the one given.
  void end_if(const HeldLinkSettings& settled);

 private:
  mutable std::mutex mutex_;
  std::optional<HeldLinkSettings> held_;
};

// `settings` with the held values over them.
core::Settings with_link_settings(core::Settings settings, const HeldLinkSettings& held);

}  // namespace commands
