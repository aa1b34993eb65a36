// The network module: the libcurl and OpenSSL implementations behind one
// exported table (see netload/net_api.hpp).
#include "login/crypto.hpp"
#include "netload/net_api.hpp"
#include "session/http_client.hpp"

#ifdef _WIN32
#define TARVO_NET_EXPORT extern "C" __declspec(dllexport)
#else
#define TARVO_NET_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TARVO_NET_EXPORT const net::Api* tarvo_net_api() {
  static const net::Api api{net::kApiVersion, sizeof(net::Api), &session::http_send,
                            &login::random_bytes, &login::sha256};
  return &api;
}
