#pragma once
// The program's network and cryptography half as a shared module of its own.
//
// libcurl and OpenSSL bring some twenty libraries with them (TLS stacks,
// LDAP, SSH, Kerberos…); mapped and relocated at start they cost several
// megabytes and milliseconds, while a signed-in program spends its day idle in
// the tray and a signed-out one needs none of them until the operator signs
// in. So on Linux the program's window module does not link them:
//
//   net/module/  the module "tarvo-pos-net": http_client.cpp, posix/crypto.cpp
//                and one exported table of them (Api below)
//   net/load/    the window module's http_send, random_bytes and sha256: the
//                first call loads "tarvo-pos-net" from beside the executable,
//                every call forwards through its table
//
// Tests and tools link the implementations (library tarvo_net) directly, and
// on Windows the window module does too. Both halves include this header, the
// one contract between them, so it lives beside the interfaces it is made of
// rather than in either half.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/crypto.hpp"
#include "net/http_client.hpp"

namespace net {

// Both halves are built together; a module of another build is refused
// rather than called through a table of another shape.
inline constexpr int kApiVersion = 2;

struct Api {
  int version;
  std::size_t size;
  base::Result<HttpResponse> (*http_send)(const HttpRequest&);
  base::Result<std::string> (*random_bytes)(std::size_t);
  base::Result<Sha256Digest> (*sha256)(std::string_view);
};

// The module's one export: extern "C" const net::Api* tarvo_net_api().
inline constexpr const char* kApiSymbol = "tarvo_net_api";

// "tarvo-pos-net.so": the module's file name, taken from its build target.
std::string module_file_name();

// Loads the module at `path` and checks its table; the module is never
// released. The error names the module and the loader's reason.
base::Result<const Api*> load_module(const std::filesystem::path& path);

}  // namespace net
