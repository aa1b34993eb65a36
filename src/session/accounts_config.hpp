#pragma once
// Where the accounts service lives and how the program identifies itself to
// it. Built-in defaults, each overridden by its environment variable
// (TARVO_POS_ACCOUNTS_URL, TARVO_POS_CLIENT_ID, TARVO_POS_CLIENT_SECRET).
#include <string>

namespace session {

struct AccountsConfig {
  std::string base_url;  // without trailing "/"
  std::string client_id;
  std::string client_secret;  // never logged or shown
};

// Read once per process, at first use.
const AccountsConfig& accounts_config();

// Reads the configuration now and removes the secret's variable from the
// process environment, so that no child (the browser, the web engine's
// processes) inherits it. Called at start, while the process has one thread.
void settle_accounts_config();

// The rule behind accounts_config(), given the three variables (null = unset).
AccountsConfig accounts_config_from(const char* url, const char* client_id,
                                    const char* client_secret);

}  // namespace session
