#pragma once
// Opens an address with the user's default browser, without waiting for it.
#include <string>

#include "base/result.hpp"

namespace platform {

// Windows: ShellExecuteW "open". Elsewhere: the first entry of $BROWSER (a
// ':'-separated list; "%s" in it stands for the address, else the address is
// the last argument), else xdg-open. The program is started directly, never
// through a shell, and not waited for. Errors are the system's description.
base::Status open_in_browser(const std::string& address);

}  // namespace platform
