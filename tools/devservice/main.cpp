// tarvo-devservice: the accounts and billing services, played on loopback.
//
//   tarvo-devservice [--port N] [--client-id ID] [--client-secret SECRET]
//                    [--exit-with-stdin 1]
//
// With --exit-with-stdin 1 it also stops when its standard input reaches the
// end, so a test process that dies never leaves it behind.
// Prints "listening on http://127.0.0.1:PORT" once it accepts connections
// and serves until it is stopped.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "routes.hpp"

namespace devservice {

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    for (const std::string* part : {&name, &value}) {
      for (unsigned char c : *part) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
          out += char(c);
        else if (c == ' ')
          out += '+';
        else {
          out += '%';
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
      }
      if (part == &name) out += '=';
    }
  }
  return out;
}

std::string valid_bearer(const httplib::Request& req, DevState& state) {
  const std::string header = req.get_header_value("Authorization");
  if (header.rfind("Bearer ", 0) != 0) return {};
  const std::string token = header.substr(7);
  std::lock_guard lock(state.mutex);
  return state.access_tokens.count(token) ? token : std::string();
}

}  // namespace devservice

int main(int argc, char** argv) {
  devservice::Options options;
  bool exit_with_stdin = false;
  options.client_secret = "tarvo-dev-secret";  // the stand-in's own development default
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "missing value for " << arg << "\n";
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--port")
      options.port = std::atoi(value.c_str());
    else if (arg == "--client-id")
      options.client_id = value;
    else if (arg == "--client-secret")
      options.client_secret = value;
    else if (arg == "--exit-with-stdin")
      exit_with_stdin = value == "1";
    else {
      std::cerr << "unknown option " << arg << "\n"
                << "usage: tarvo-devservice [--port N] [--client-id ID] [--client-secret S]\n";
      return 2;
    }
  }

  devservice::DevState state(options);
  httplib::Server server;
  // Enough workers that calls held by a fault (hang, drip) never keep the
  // others, or the control calls that release them, from being answered:
  // the program's own bound on calls in flight is far below this.
  static constexpr std::size_t kWorkers = 128;
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  devservice::add_fault_layer(server, state);
  devservice::add_accounts_routes(server, state);
  devservice::add_billing_routes(server, state);
  devservice::add_control_routes(server, state);

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "cannot listen on 127.0.0.1:" << options.port << "\n";
    return 1;
  }
  if (exit_with_stdin) {
    std::thread([&server, &state] {
      char buffer[256];
      while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
      {  // answers held back by a hostile fault end first, or stopping waits on them
        std::lock_guard lock(state.mutex);
        ++state.generation;
        state.released.notify_all();
      }
      server.stop();
    }).detach();
  }
  std::printf("listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
