// The network module: the libcurl and OpenSSL implementations behind one
// exported table (see net/module_api.hpp). Built on Linux only; everything
// else in it is hidden, so the program binds to nothing but this table.
#include "net/crypto.hpp"
#include "net/http_client.hpp"
#include "net/module_api.hpp"

extern "C" __attribute__((visibility("default"))) const net::Api* tarvo_net_api() {
  static const net::Api api{net::kApiVersion, sizeof(net::Api), &net::http_send,
                            &net::random_bytes, &net::sha256};
  return &api;
}
