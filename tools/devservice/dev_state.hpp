#pragma once
// Everything the stand-in service remembers, in memory, behind one mutex:
// issued codes and tokens, charges, the record of their state changes,
// scripted faults and a request log.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace devservice {

using Json = nlohmann::ordered_json;

struct Options {
  int port = 0;
  std::string client_id = "tarvo-billing-pos";
  std::string client_secret;  // given on the command line
};

struct AuthCode {
  std::string challenge;  // S256 of the verifier
  std::string redirect_uri;
};

struct Fault {
  std::string path_prefix;
  std::string method;  // "GET", "POST"…; empty: every method
  std::string kind;  // 401-once, 401-always, 500-html, 422, slow, 500-after, or a hostile one
  int ms = 0;
  int count = -1;  // -1: until reset
  // The hostile kinds' parameters (hostile_faults.cpp): answer size or
  // nesting, status, redirect target.
  std::int64_t size = 0;
  int status = 0;
  std::string location;
};

struct LoggedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // the ones tests look at
  std::string body;
};

struct Charge {
  std::string org_id;
  Json doc;  // what GET /charges/{id} answers
};

// A real change of a charge's state: PENDING → PAID ("complete") or
// PAID → REFUNDED ("refund"), with the terminal's transaction code.
struct StateChange {
  std::string charge;
  std::string kind;
  std::string code;
  std::int64_t time_ms = 0;  // unix milliseconds
};

class DevState {
 public:
  explicit DevState(Options options);

  const Options& options() const { return options_; }

  std::mutex mutex;  // guards everything below
  std::map<std::string, AuthCode> codes;
  std::set<std::string> access_tokens;
  std::set<std::string> refresh_tokens;
  std::map<std::string, Charge> charges;
  std::vector<StateChange> records;  // in order; harmless repeats are not changes
  std::vector<Fault> faults;
  std::vector<LoggedRequest> log;
  std::optional<std::string> organizations_answer;  // raw body replacing the default
  bool omit_refresh_token = false;  // token answers without a new refresh token
  // Answers held back by a hostile fault wait on this until the generation
  // changes (a reset, or the service stopping).
  std::condition_variable released;
  std::uint64_t generation = 0;

  void reset();  // back to the seeded charges; no records, faults, tokens or log; held answers end
  Json issue_tokens();  // a fresh token set (caller holds the mutex)
  // The fault for a request, if one applies now (consumes a count).
  std::optional<Fault> take_fault(const std::string& method, const std::string& path);
  // Records a state change of `charge`, timed now (caller holds the mutex).
  void record(const std::string& charge, const char* kind, const std::string& code);

 private:
  Options options_;
};

std::string random_token(std::size_t bytes);
std::string base64url(const std::string& bytes);
std::string sha256(const std::string& bytes);
std::map<std::string, Charge> demo_charges();

}  // namespace devservice
