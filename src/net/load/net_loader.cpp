// The window module's http_send, random_bytes and sha256 on Linux (the
// interfaces of net/http_client.hpp and net/crypto.hpp): the first call loads
// the network module from the executable's folder, every call forwards to it.
// A module that cannot be loaded makes each call fail with the reason.
#include <mutex>
#include <utility>
#include <vector>

#include "net/crypto.hpp"
#include "net/http_client.hpp"
#include "net/module_api.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/paths.hpp"

namespace net {

std::string module_file_name() { return TARVO_NET_MODULE_FILE; }

base::Result<const Api*> load_module(const std::filesystem::path& path) {
  const std::string what = "the network module " + path.string();
  auto library = platform::DynamicLibrary::load(path);
  if (!library) return base::fail(what + " could not be loaded: " + library.error());
  auto entry = library->resolve(kApiSymbol);
  if (!entry) return base::fail(what + " could not be loaded: " + entry.error());
  const Api* api = reinterpret_cast<const Api* (*)()>(*entry)();
  if (!api || api->version != kApiVersion || api->size != sizeof(Api) || !api->http_send ||
      !api->random_bytes || !api->sha256) {
    return base::fail(what + " belongs to another build of the program");
  }
  // Kept for the life of the process, never closed, not even at exit: its
  // functions may be running on any thread when the program ends.
  static std::mutex kept_lock;
  static auto* kept = new std::vector<platform::DynamicLibrary>();
  const std::lock_guard guard(kept_lock);
  kept->push_back(std::move(*library));
  return api;
}

namespace {

const base::Result<const Api*>& loaded() {
  static const base::Result<const Api*> result = []() -> base::Result<const Api*> {
    const auto executable = platform::executable_path();
    if (!executable) {
      return base::fail("the network module could not be found: " + executable.error());
    }
    return load_module(executable->parent_path() / module_file_name());
  }();
  return result;
}

}  // namespace

base::Result<HttpResponse> http_send(const HttpRequest& request) {
  const auto& api = loaded();
  if (!api) return base::fail(api.error());
  return (*api)->http_send(request);
}

base::Result<std::string> random_bytes(std::size_t n) {
  const auto& api = loaded();
  if (!api) return base::fail(api.error());
  return (*api)->random_bytes(n);
}

base::Result<Sha256Digest> sha256(std::string_view data) {
  const auto& api = loaded();
  if (!api) return base::fail(api.error());
  return (*api)->sha256(data);
}

}  // namespace net
