#pragma once
// The operator's signed-in state: tokens in memory and in session.json.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "core/poison_lock.hpp"
#include "base/result.hpp"
#include "session/accounts_config.hpp"

namespace session {

using Session = std::map<std::string, std::string>;

struct UserRecord {
  std::string name;
  std::string email;
  base::Json to_json() const { return base::Json{{"name", name}, {"email", email}}; }
};

class SessionStore {
 public:
  // Reads <data_dir>/session.json; never fails (a bad file means signed out).
  static std::shared_ptr<SessionStore> load(const std::filesystem::path& data_dir);
  // The same against a given accounts service (tests, stand-ins).
  static std::shared_ptr<SessionStore> load(const std::filesystem::path& data_dir,
                                            AccountsConfig accounts);

  std::optional<Session> snapshot() const;           // poisoned reads as none
  base::Status set(std::optional<Session> session);  // store, or clear (sign-out)
  base::Result<std::string> current_access_token() const;
  std::optional<UserRecord> current_user() const;
  base::Result<std::string> refresh();  // a new access token

  const std::filesystem::path& path() const { return path_; }
  const AccountsConfig& accounts() const { return accounts_; }

 private:
  SessionStore(std::filesystem::path path, AccountsConfig accounts)
      : path_(std::move(path)), accounts_(std::move(accounts)) {}
  std::filesystem::path path_;
  AccountsConfig accounts_;
  mutable core::PoisonLock<std::optional<Session>> current_;
};

}  // namespace session
