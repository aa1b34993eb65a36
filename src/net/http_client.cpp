#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace net {
namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

const std::string& empty_body() {
  static const std::string empty;
  return empty;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// RFC 9110 token characters: a method made of anything else could smuggle
// header lines into the request.
bool is_token(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Percent-encodes what a browser would before sending an address: controls,
// space, non-ASCII bytes and the characters never left bare in a path. Line
// breaks thus travel as %0D%0A and can never end the request line.
std::string encode_unsafe_bytes(const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    const bool bare_unsafe = std::string_view("\"<>`{}").find(char(c)) != std::string_view::npos;
    if (c <= 0x20 || c >= 0x7F || bare_unsafe) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// Header values come from settings and stored tokens; a line break or NUL in
// one would start a header line of its own.
bool header_value_ok(const std::string& value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// The schemes a request may use and be redirected to: an https address is
// never led to plain http, where its tokens and payments would travel in clear.
const char* allowed_protocols(std::string_view url) {
  constexpr std::string_view kSecure = "https:";
  const bool secure = url.size() >= kSecure.size() &&
                      std::equal(kSecure.begin(), kSecure.end(), url.begin(), [](char a, char b) {
                        return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
                      });
  return secure ? "https" : "http,https";
}

}  // namespace

base::Result<HttpResponse> http_send(const HttpRequest& request) {
  if (!is_token(request.method)) return base::fail("invalid HTTP method");
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !header_value_ok(value)) return base::fail("invalid header value");
  }
  global_init_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return base::fail(curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* c = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
  add_header("Expect:");                           // no 100-continue round trip
  if (!request.body) add_header("Content-Type:");  // curl adds a form type to bare POSTs

  HttpResponse response;
  char error_text[CURL_ERROR_SIZE] = {0};
  const std::string url = encode_unsafe_bytes(request.url);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  const char* protocols = allowed_protocols(url);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD" && !request.body) {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // POSTFIELDS makes curl send a POST; any other method is named explicitly
    // (a named POST would stay a POST across a 303). A request without a body
    // still says Content-Length: 0, which servers expect of these methods.
    if (request.method != "POST") {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    const std::string& payload = request.body ? *request.body : empty_body();
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(payload.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.data());
  }

  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    return base::fail(error_text[0] ? std::string(error_text) : curl_easy_strerror(code));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace net
