/*
 * Keeps the operator's session in memory behind a poisonable lock and mirrors it in session.json.
 * load reads the file once. set writes or removes the file before updating memory, so memory never
 * takes what the disk refused. Readers copy the session through snapshot. refresh trades the
 * stored refresh token for new tokens and stores them through set, signing out when the exchange
 * fails.
 */
#include "session/session_store.hpp"

#include <cstdio>
#include <system_error>

#include "platform/data_file.hpp"
#include "platform/file_write.hpp"
#include "platform/owner_only.hpp"
#include "session/session_file.hpp"
#include "session/session_texts.hpp"
#include "session/token_exchange.hpp"

namespace session {
namespace {

// A few tokens of some kilobytes each; far more is not a session of ours.
constexpr std::size_t kMaxSessionFileBytes = 256 * 1024;

// The stored session; nothing when there is none, or when the file is
// refused (not a regular file, too large: said on the standard error, and
// the operator signs in again).
std::optional<Session> read_session_file(const std::filesystem::path& path) {
  // A read error is reported and treated as signed out. A read that yields no text is signed out
  // silently.
  auto text = platform::read_data_file(path, kMaxSessionFileBytes);
  if (!text) {
    std::fprintf(stderr, "%s: %s\n", core::tr(texts::kSessionFileRefused).c_str(),
                 text.error().c_str());
    return std::nullopt;
  }
  if (!*text) return std::nullopt;
  return parse_session_file(**text);
}

}  // namespace

std::shared_ptr<SessionStore> SessionStore::load(const std::filesystem::path& data_dir) {
  return load(data_dir, accounts_config());
}

std::shared_ptr<SessionStore> SessionStore::load(const std::filesystem::path& data_dir,
                                                 AccountsConfig accounts) {
  // The store is built with new because the constructor is private. A poisoned lock leaves the
  // store empty.
  std::shared_ptr<SessionStore> store(
      new SessionStore(data_dir / "session.json", std::move(accounts)));
  if (auto guard = store->current_.lock()) **guard = read_session_file(store->path_);
  return store;
}

std::optional<Session> SessionStore::snapshot() const {
  auto guard = current_.lock();
  if (!guard) return std::nullopt;
  return **guard;
}

base::Status SessionStore::set(std::optional<Session> session) {
  if (session) {
    // The folder is made owner-only before the write. Either failure returns before memory
    // changes.
    if (auto folder = platform::create_owner_only_folder(path_.parent_path()); !folder) {
      return folder;
    }
    if (auto written = platform::replace_file(path_, serialize_session(*session),
                                              platform::FileAccess::OwnerOnly);
        !written) {
      return written;
    }
    // Earlier versions named their temporaries without the leading dot;
    // one left by a killed writer still holds tokens.
    platform::remove_stale_temporaries(path_.parent_path(), path_.filename().string() + ".tmp-");
  } else {
    std::error_code ignored;
    // Removal errors, including a file already gone, are ignored, so sign-out still clears memory.
    std::filesystem::remove(path_, ignored);
  }
  auto guard = current_.lock();
  if (!guard) return base::fail(guard.error());
  **guard = std::move(session);
  return {};
}

base::Result<std::string> SessionStore::current_access_token() const {
  const auto session = snapshot();
  if (session) {
    // A present but empty access token is returned as it is. Only a missing token or no session
    // gives the expired text.
    if (auto it = session->find("access_token"); it != session->end()) return it->second;
  }
  return base::fail(core::tr(texts::kSessionExpired));
}

std::optional<UserRecord> SessionStore::current_user() const {
  const auto session = snapshot();
  if (!session) return std::nullopt;
  return user_from_session(*session);
}

base::Result<std::string> SessionStore::refresh() {
  const auto old = snapshot();
  // The iterator points into the local copy old, which is never modified, so it stays valid for
  // the whole method.
  const auto refresh_token = old ? old->find("refresh_token") : Session::const_iterator();
  if (!old || refresh_token == old->end() || refresh_token->second.empty()) {
    return base::fail(core::tr(texts::kSessionExpired));
  }

  auto renewed = exchange_token(
      accounts_, {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token->second}});
  if (!renewed) {
    // A failed exchange signs out, so later calls find no session instead of retrying a dead
    // refresh token.
    if (auto cleared = set(std::nullopt); !cleared) return base::fail(cleared.error());
    return base::fail(core::tr(texts::kSessionExpired));
  }
  // An absent refresh token comes back as an empty string, so the old one is kept and a later
  // refresh still works.
  if ((*renewed)["refresh_token"].empty()) (*renewed)["refresh_token"] = refresh_token->second;
  // The token is copied here because set moves the map away.
  std::string access_token = (*renewed)["access_token"];
  if (auto stored = set(std::move(*renewed)); !stored) return base::fail(stored.error());
  return access_token;
}

}  // namespace session
