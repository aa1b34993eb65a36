#pragma once
// The program's network and cryptography half as a shared module of its own.
//
// libcurl and OpenSSL bring some twenty libraries with them (TLS stacks,
// LDAP, SSH, Kerberos…); mapped and relocated at start they cost several
// megabytes and milliseconds, while a signed-in program spends its day idle in
// the tray and a signed-out one needs none of them until the operator signs
// in. So the program's window module does not link them: its http_send,
// random_bytes and sha256 load "tarvo-pos-net" from beside the executable the
// first time one of them is called, and forward to it from then on. Tests and
// tools link the implementations (library tarvo_net) directly.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "session/http_client.hpp"

namespace net {

// Both halves are built together; a module of another build is refused
// rather than called through a table of another shape.
inline constexpr int kApiVersion = 1;

struct Api {
  int version;
  std::size_t size;
  base::Result<session::HttpResponse> (*http_send)(const session::HttpRequest&);
  base::Result<std::string> (*random_bytes)(std::size_t);
  std::array<std::uint8_t, 32> (*sha256)(std::string_view);
};

// The module's one export: extern "C" const net::Api* tarvo_net_api().
inline constexpr const char* kApiSymbol = "tarvo_net_api";

// "tarvo-pos-net.so"; "tarvo-pos-net.dll" on Windows.
std::string module_file_name();

// Loads the module at `path` and checks its table; the module is never
// released. The error names the module and the loader's reason.
base::Result<const Api*> load_module(const std::filesystem::path& path);

}  // namespace net
