#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "net/net_texts.hpp"
#include "net/protocols.hpp"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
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
// one would start a header line of its own, and so would NEXT LINE to a
// reader that takes the bytes as Latin-1 (any byte 0x85, also one inside a
// UTF-8 sequence such as "Å") or as Unicode (a C1 control U+0080 to U+009F,
// U+0085 among them, or a line or paragraph separator, U+2028, U+2029).
// Other controls have no business there either; a tab is allowed.
bool header_value_ok(const std::string& value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F || c == 0x85) return false;
    const auto next = i + 1 < value.size() ? static_cast<unsigned char>(value[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return false;  // U+0080 to U+009F
    if (c == 0xE2 && next == 0x80 && i + 2 < value.size()) {
      const auto last = static_cast<unsigned char>(value[i + 2]);
      if (last == 0xA8 || last == 0xA9) return false;  // U+2028, U+2029
    }
  }
  return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// "scheme://host:port" of an absolute address, the port filled in from the
// scheme when absent and the host in lower case; empty when unreadable.
std::string origin_of(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string origin;
  const std::pair<CURLUPart, unsigned> parts[] = {
      {CURLUPART_SCHEME, 0}, {CURLUPART_HOST, 0}, {CURLUPART_PORT, CURLU_DEFAULT_PORT}};
  for (const auto& [part, flags] : parts) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), part, &text, flags) != CURLUE_OK || !text) return {};
    std::string piece(text);
    curl_free(text);
    std::transform(piece.begin(), piece.end(), piece.begin(), lower);
    origin += part == CURLUPART_SCHEME ? piece + "://" : part == CURLUPART_HOST ? piece : ":" + piece;
  }
  return origin;
}

std::chrono::milliseconds::rep positive_number(std::string_view text) {
  std::chrono::milliseconds::rep value = 0;
  if (text.empty() || text.size() > 9) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// One transfer's state, seen by libcurl's callbacks.
struct Transfer {
  std::string* body;
  std::size_t max_body;
  std::chrono::milliseconds stall;
  curl_off_t moved = -1;
  Clock::time_point last_move = Clock::now();
  bool too_large = false;
  bool stalled = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const std::size_t n = size * count;
  if (transfer->body->size() + n > transfer->max_body) {
    transfer->too_large = true;
    return 0;  // ends the transfer
  }
  transfer->body->append(data, n);
  return n;
}

// Called about once a second at least, moving or not.
int watch_progress(void* context, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total,
                   curl_off_t up_now) {
  (void)down_total;
  (void)up_total;
  auto* transfer = static_cast<Transfer*>(context);
  const auto now = Clock::now();
  if (down_now + up_now != transfer->moved) {
    transfer->moved = down_now + up_now;
    transfer->last_move = now;
    return 0;
  }
  if (now - transfer->last_move >= transfer->stall) {
    transfer->stalled = true;
    return 1;  // ends the transfer
  }
  return 0;
}

struct Hop {
  std::string method;
  std::string url;
  const std::string* body;  // null: none
};

struct HopAnswer {
  HttpResponse response;
  std::string redirect_to;  // the absolute Location of a 3xx, else empty
};

base::Result<HopAnswer> send_once(const Hop& hop, const HeaderList& request_headers,
                                  const HttpLimits& limits, Clock::time_point deadline) {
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
  for (const auto& [name, value] : request_headers) add_header(name + ": " + value);
  add_header("Expect:");                       // no 100-continue round trip
  if (!hop.body) add_header("Content-Type:");  // curl adds a form type to bare POSTs

  HopAnswer answer;
  Transfer transfer{&answer.response.body, limits.max_body, limits.stall};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return base::fail(core::tr(texts::kTimedOut));

  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, allowed_protocols(hop.url));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(limits.connect, left).count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left.count()));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.max_body));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &watch_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  if (hop.method == "GET" && !hop.body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD" && !hop.body) {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // POSTFIELDS makes curl send a POST; any other method is named explicitly.
    // A request without a body still says Content-Length: 0, which servers
    // expect of these methods.
    if (hop.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    const std::string& payload = hop.body ? *hop.body : empty_body();
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(payload.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.data());
  }

  const CURLcode code = curl_easy_perform(c);
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return base::fail(core::tr(texts::kTooLarge));
  }
  if (transfer.stalled || code == CURLE_OPERATION_TIMEDOUT) {
    return base::fail(core::tr(texts::kTimedOut));
  }
  if (code != CURLE_OK) {
    return base::fail(error_text[0] ? std::string(error_text) : curl_easy_strerror(code));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.response.status);
  const long status = answer.response.status;
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
    char* location = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      answer.redirect_to = location;
    }
  }
  return answer;
}

}  // namespace

HttpLimits http_limits() {
  const HttpLimits shipped;
  const char* text = std::getenv(kTimeoutsVariable);
  if (!text) return shipped;
  std::string_view rest(text);
  const std::chrono::milliseconds bounds[3] = {shipped.connect, shipped.stall, shipped.total};
  std::chrono::milliseconds values[3];
  for (int i = 0; i < 3; ++i) {
    const auto comma = rest.find(',');
    values[i] = std::chrono::milliseconds(positive_number(rest.substr(0, comma)));
    if (values[i] < kMinTimeoutMs || values[i] > bounds[i]) return shipped;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (!rest.empty()) return shipped;
  HttpLimits limits = shipped;
  limits.connect = values[0];
  limits.stall = values[1];
  limits.total = values[2];
  return limits;
}

base::Result<HttpResponse> http_send(const HttpRequest& request) {
  if (!is_token(request.method)) return base::fail("invalid HTTP method");
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !header_value_ok(value)) return base::fail("invalid header value");
  }
  global_init_once();
  const HttpLimits limits = http_limits();
  const auto deadline = Clock::now() + limits.total;

  Hop hop{request.method, encode_unsafe_bytes(request.url),
          request.body ? &*request.body : nullptr};
  const std::string origin = origin_of(hop.url);
  for (int redirects = 0;; ++redirects) {
    auto answer = send_once(hop, request.headers, limits, deadline);
    if (!answer) return base::fail(answer.error());
    if (answer->redirect_to.empty()) return std::move(answer->response);
    // Only 307 and 308 promise the same request at the new address. A 301,
    // 302 or 303 would turn any other method into a GET (what browsers do):
    // a POST that records a sale would become a read the service answers
    // 200. Such an answer comes back as it is, unfollowed, and the caller's
    // rules take it for what it is: not a success.
    const long status = answer->response.status;
    if (status != 307 && status != 308 && hop.method != "GET" && hop.method != "HEAD") {
      return std::move(answer->response);
    }

    if (redirects == limits.max_redirects) return base::fail(core::tr(texts::kTooManyRedirects));
    const std::string next_origin = origin_of(answer->redirect_to);
    if (origin.empty() || next_origin != origin) {
      return base::fail(core::tr(texts::kOtherOrigin) +
                        (next_origin.empty() ? answer->redirect_to.substr(0, 200) : next_origin));
    }
    // The request goes on as it was: a GET or HEAD after any of them, any
    // other method (with its body) after a 307 or 308.
    hop.url = answer->redirect_to;
  }
}

}  // namespace net
