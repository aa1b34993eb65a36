#pragma once
// Loading, naming, connecting and releasing the card-terminal SDK.
//
//   connect_terminal ─► lock slot ─► unload held copy ─► ensure_connected
//   ensure_connected: held? version : settings.com_port ─► load_sdk
//                     ─► time-out adjustment ─► InitBTConnection(port[9])
//                     ─► store in slot ─► version
#include <filesystem>
#include <string>

#include "build_config.hpp"
#include "base/result.hpp"
#include "core/texts.hpp"
#include "terminal/sdk_library.hpp"
#include "terminal/terminal_slot.hpp"

namespace terminal {

// The name and version the program gives the SDK.
inline constexpr const char* kSdkClientName = "TarvoPOS";
inline constexpr const char* kSdkClientVersion = build::version;  // the program's own

// The SDK library in `sdk_dir`: loaded, given its name and version.
base::Result<SdkLibrary> load_sdk(const std::filesystem::path& sdk_dir);

// UnloadDriverConnection when present (its result ignored), then release.
void unload_sdk(SdkLibrary library) noexcept;

// The SDK's version text; null gives "", invalid UTF-8 becomes U+FFFD.
base::Result<std::string> sdk_version(const SdkLibrary& library);

// With the slot held: the held library's version, or a fresh connection on
// the configured port.
base::Result<std::string> ensure_connected(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& sdk_dir,
                                           TerminalSlot::Guard& slot);

// The blocking work of the connect_terminal command.
base::Result<std::string> connect_terminal(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& sdk_dir,
                                           TerminalSlot& slot);

// The message for a nonzero SDK return code, in the shell's language or in
// the one given.
std::string sdk_error_message(int code);
std::string sdk_error_message(int code, core::Language language);

// The plugpag.log file in the data folder.
std::filesystem::path plugpag_log_path(const std::filesystem::path& data_dir);

}  // namespace terminal
