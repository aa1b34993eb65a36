#pragma once
// The application state handed to commands as `context.state`. Created during
// start-up once the window and the tray exist; lives until the process ends.
#include <filesystem>
#include <memory>

namespace money { class MoneyDesk; }
namespace session { class SessionStore; }
namespace terminal { class TerminalSlot; }

namespace commands {

class JournalReady;

struct AppState {
  std::filesystem::path data_dir;  // settings.json, session.json, plugpag.log
  std::filesystem::path sdk_dir;   // where the card-terminal SDK is loaded from
  std::shared_ptr<session::SessionStore> session;
  std::shared_ptr<terminal::TerminalSlot> terminal;
  std::shared_ptr<money::MoneyDesk> money;  // the journal and the money path over `terminal`
  // Open once the journal's start has ended (commands/journal_ready.hpp);
  // null: nothing to wait for.
  std::shared_ptr<JournalReady> journal_ready;
};

}  // namespace commands
