// Redirects through the program's network module, against a loopback server:
// an http address follows them to http; no address is led to another scheme.
// (An https address may be redirected to https only; that case needs a TLS
// server the system trusts, which a loopback test cannot have.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "net/http_client.hpp"

namespace {

// Answers each connection by the request's path, then closes it.
class RedirectServer {
 public:
  RedirectServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~RedirectServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    for (;;) {
      const int peer = ::accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      std::string request;
      char buffer[2048];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string path = request.substr(4, request.find(' ', 4) - 4);
      std::string answer;
      if (path == "/start") {
        answer = "HTTP/1.1 302 Found\r\nLocation: " + url("/end") + "\r\n";
      } else if (path == "/elsewhere") {
        answer = "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/end\r\n";
      } else {
        answer = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\narrived";
      }
      if (answer.rfind("HTTP/1.1 302", 0) == 0) answer += "Content-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::write(peer, answer.data(), answer.size());
      ::close(peer);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(Redirects, HttpFollowsToHttpAndToNoOtherScheme) {
  RedirectServer server;
  const auto followed = net::http_send({"GET", server.url("/start"), {}, std::nullopt});
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");

  const auto refused = net::http_send({"GET", server.url("/elsewhere"), {}, std::nullopt});
  EXPECT_FALSE(refused);
}

}  // namespace
