// The basic URL parser of the URL Standard, without a base URL. Handles the
// special schemes http, https, ws, wss and ftp (service addresses) and every
// non-special scheme (our own tarvo-billing links); file URLs are refused.
#include "core/url.hpp"

#include <cstdint>
#include <vector>

#include "core/url_host.hpp"

namespace core {
namespace {

using namespace url_detail;

// Every failure text begins "invalid URL: ", e.g. "invalid URL: missing host".
std::unexpected<std::string> invalid(std::string_view why) {
  return base::fail("invalid URL: " + std::string(why));
}

// Only these five schemes have a default port; port() drops an explicit port equal to it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// "file" stays special here, though the Scheme state refuses file URLs right after reading the
// scheme.
bool is_special(std::string_view scheme) {
  return default_port(scheme).has_value() || scheme == "file";
}

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// ASCII-only lowering that ignores the C locale; other bytes, including those above 0x7F, pass
// unchanged.
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The comparison ignores case, so "%2E" also counts as a single-dot segment.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go anywhere.
std::string preprocess(std::string_view input) {
  // Bytes up to 0x20 cover all C0 controls and the space; bytes above 0x7F are not trimmed.
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : input.substr(begin, end - begin))
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// Each step() call handles the byte at p_; a state that decrements p_ makes the next state read
// that same byte again.
enum class State {
  SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes,
  PathOrAuthority, Authority, Host, Port, PathStart, Path, OpaquePath, Query, Fragment,
};

class Parser {
 public:
  explicit Parser(std::string input) : in_(std::move(input)) {}

  // The loop runs once with p_ at the end so the state sees kEof and flushes its buffer; if that
  // state steps back, kEof comes round again.
  base::Result<Url> run() {
    for (;; ++p_) {
      auto step = this->step(at(p_));
      if (!step) return base::fail(step.error());
      if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
    }
    // Segments are joined only at the end; an opaque path is kept as it was built.
    url_.path = opaque_ ? opaque_path_ : serialize_path();
    return url_;
  }

 private:
  static constexpr int kEof = -1;
  // Indices out of range, such as -1 after stepping back at the start, read as kEof.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(in_.size())
               ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  bool remaining_starts_with(char c) const { return at(p_ + 1) == c; }
  bool special() const { return is_special(url_.scheme); }
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }

  // Each segment is preceded by '/': {"a", ""} gives "/a/", and no segments give "".
  std::string serialize_path() const {
    std::string out;
    for (const auto& segment : segments_) out += "/" + segment;
    return out;
  }

  base::Status step(int c) {
    switch (state_) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer_ += lower(c);
          state_ = State::Scheme;
          return {};
        }
        // An empty input, or one starting with a digit, fails here.
        return invalid("missing scheme");
      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += lower(c);
          return {};
        }
        // There is no base URL to fall back on, so any byte outside the scheme set before ':'
        // fails.
        if (c != ':') return invalid("missing scheme");
        url_.scheme = buffer_;
        buffer_.clear();
        if (url_.scheme == "file") return invalid("file URLs are not supported");
        if (special()) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (remaining_starts_with('/')) {
          state_ = State::PathOrAuthority;
          ++p_;
        } else {
          opaque_ = true;
          state_ = State::OpaquePath;
        }
        return {};
      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        // "//" is consumed as a pair; otherwise the byte is read again, so "http:a" still reaches
        // the authority with host "a".
        if (c == '/' && remaining_starts_with('/')) ++p_;
        else --p_;
        return {};
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --p_;
        }
        return {};
      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --p_;
        }
        return {};
      case State::Authority:
        return authority(c);
      case State::Host:
        return host(c);
      case State::Port:
        return port(c);
      case State::PathStart:
        // Special schemes always get a path; a leading slash is consumed, and any other byte is
        // read again.
        if (special()) {
          state_ = State::Path;
          if (!is_slash(c)) --p_;
        } else if (c == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --p_;
        }
        return {};
      case State::Path:
        return path(c);
      case State::OpaquePath:
        if (c == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (c == ' ' && (at(p_ + 1) == '?' || at(p_ + 1) == '#')) {
          opaque_path_ += "%20";  // a space never ends an opaque path
        } else if (c != kEof) {
          // Only bytes in the C0 control set are encoded, one byte at a time.
          percent_encode_into(opaque_path_, static_cast<unsigned char>(c), in_c0_control_set);
        }
        return {};
      case State::Query:
        // The query is gathered raw and encoded only when it ends, with the special-query set for
        // special schemes.
        if (c == '#' || c == kEof) {
          auto set = special() ? in_special_query_set : in_query_set;
          for (unsigned char b : buffer_) percent_encode_into(*url_.query, b, set);
          buffer_.clear();
          if (c == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return {};
      case State::Fragment:
        if (c != kEof)
          percent_encode_into(*url_.fragment, static_cast<unsigned char>(c), in_fragment_set);
        return {};
    }
    return {};
  }

  base::Status authority(int c) {
    // Only the last '@' ends the user info: each earlier '@' is kept by putting "%40" before the
    // text after it, so "a@b@h" gives username "a%40b".
    if (c == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (unsigned char b : buffer_) {
        // The first ':' splits username from password; later colons are encoded into the password.
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode_into(password_token_seen_ ? url_.password : url_.username, b,
                            in_userinfo_set);
      }
      buffer_.clear();
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      if (at_sign_seen_ && buffer_.empty()) return invalid("missing host");
      // Steps back over the buffered bytes and the current one, so Host reads the whole text after
      // the last '@' again.
      p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  base::Status host(int c) {
    // A ':' inside brackets belongs to an IPv6 address and does not start the port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return invalid("missing host");
      auto host = parse_host(buffer_, !special());
      if (!host) return base::fail(host.error());
      url_.host = *host;
      buffer_.clear();
      state_ = State::Port;
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      // The terminator is read again by PathStart.
      --p_;
      if (special() && buffer_.empty()) return invalid("missing host");
      auto host = buffer_.empty() ? base::Result<std::string>("") : parse_host(buffer_, !special());
      if (!host) return base::fail(host.error());
      url_.host = *host;
      buffer_.clear();
      state_ = State::PathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  base::Status port(int c) {
    if (is_digit(c)) {
      // Checked after each digit, so "99999" fails on its fifth digit; leading zeros are accepted,
      // and "080" gives 80.
      port_value_ = port_value_ * 10 + (c - '0');
      if (port_value_ > 65535) return invalid("port out of range");
      buffer_ += static_cast<char>(c);
      return {};
    }
    if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      if (!buffer_.empty()) {
        auto value = static_cast<std::uint16_t>(port_value_);
        if (default_port(url_.scheme) != value) url_.port = value;
        buffer_.clear();
      }
      state_ = State::PathStart;
      --p_;
      return {};
    }
    return invalid("bad port");
  }

  base::Status path(int c) {
    if (c == kEof || is_slash(c) || c == '?' || c == '#') {
      // ".." removes the previous segment, if any; as the last segment it leaves an empty one, so
      // "/a/b/.." gives "/a/".
      if (is_double_dot(buffer_)) {
        if (!segments_.empty()) segments_.pop_back();
        if (!is_slash(c)) segments_.emplace_back();
      } else if (is_single_dot(buffer_) && !is_slash(c)) {
        segments_.emplace_back();
      } else if (!is_single_dot(buffer_)) {
        segments_.push_back(buffer_);
      }
      buffer_.clear();
      if (c == '?') {
        url_.query = "";
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::Fragment;
      }
      return {};
    }
    // Bytes are encoded as they are buffered, so the dot checks also have to match encoded forms
    // such as "%2e".
    percent_encode_into(buffer_, static_cast<unsigned char>(c), in_path_set);
    return {};
  }

  std::string in_;
  std::ptrdiff_t p_ = 0;
  State state_ = State::SchemeStart;
  std::string buffer_;
  Url url_;
  std::vector<std::string> segments_;
  std::string opaque_path_;
  bool opaque_ = false;
  bool at_sign_seen_ = false;
  bool password_token_seen_ = false;
  bool inside_brackets_ = false;
  // Held wider than 16 bits so a value over 65535 can be detected before it is narrowed.
  unsigned long port_value_ = 0;
};

}  // namespace

// Preprocessing comes first, so the parser never sees tabs, newlines or edge controls.
base::Result<Url> parse_url(std::string_view input) { return Parser(preprocess(input)).run(); }

// With no host, a path beginning "//" gets "/." in front so that parsing it again reads a path and
// not an authority: "x:/.//y".
std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    // Only a non-default port is ever stored, so one that is present is always written.
    if (port) out += ":" + std::to_string(*port);
  } else if (path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace core
