/*
 * Builds the accounts service settings from three environment variables, each falling back to a
 * built-in default, and caches them once per process. settle_accounts_config forces that read
 * before it strips the secret variables from the environment.
 */
#include "session/accounts_config.hpp"

#include <cstdlib>

#include "build_config.hpp"
#include "platform/process_guard.hpp"

namespace session {

AccountsConfig accounts_config_from(const char* url, const char* client_id,
                                    const char* client_secret) {
  AccountsConfig config{url ? url : build::default_accounts_url,
                        client_id ? client_id : build::default_client_id,
                        client_secret ? client_secret : build::default_client_secret};
  while (!config.base_url.empty() && config.base_url.back() == '/') config.base_url.pop_back();
  return config;
}

const AccountsConfig& accounts_config() {
  static const AccountsConfig config = accounts_config_from(std::getenv("TARVO_POS_ACCOUNTS_URL"),
                                                            std::getenv("TARVO_POS_CLIENT_ID"),
                                                            std::getenv("TARVO_POS_CLIENT_SECRET"));
  return config;
}

void settle_accounts_config() {
  (void)accounts_config();
  for (const char* name : platform::kSecretVariables) platform::remove_from_environment(name);
}

}  // namespace session
