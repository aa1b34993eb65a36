// Controls for tests and demos (never part of the real services):
//
//   POST /__control/fault         {"path_prefix":"/charges","method":M,"kind":K,"ms":N,"count":N}
//        M = the request method it applies to ("GET"…); every method when left out
//        K = 401-once (count 1 by default) | 401-always | 500-html | 422 | slow (sleeps ms,
//        then answers normally) | 500-after (the request is applied, then its answer is
//        replaced by a 500 error page: an answer lost after the service recorded it);
//        count -1 = until reset; or a hostile kind (hostile_faults.cpp) with its
//        "size", "status", "location"
//   POST /__control/faults/clear  every fault ends now (charges, tokens and log stay)
//   POST /__control/charges       a charge document (id required; org_id "org_demo" by default)
//   GET  /__control/charges/{id}  the stored charge, status and transaction codes included
//   GET  /__control/records       {"records":[{"charge","kind":"complete"|"refund","code",
//                                 "time": unix ms}]}: every real state change, in order;
//                                 harmless repeats are not in it
//   POST /__control/reset         seeded charges again; no records, faults, tokens or log
//   GET  /__control/requests      {"count":N,"requests":[{method,path,headers,body}]}
//   POST /__control/tokens        a signed-in token set, as the token endpoint answers
//   POST /__control/token-answer  {"omit_refresh_token":true|false}
//   POST /__control/organizations the raw body GET /organizations answers from now on
//
// A refused connection needs no control: point the program at a closed port.
//
// What the stand-in assumes of the real billing service, and plays:
//   POST /charges/{id}/complete is idempotent per transaction code. PENDING
//   becomes PAID with the code; PAID with the same code answers 200 with the
//   charge and changes nothing (a retry after a lost answer is harmless); PAID
//   with a different code answers 409 {"error": "A cobrança já foi paga com
//   outra transação", "message": ...}; any other status answers 409.
//   POST /charges/{id}/refund-external likewise: PAID becomes REFUNDED; REFUNDED
//   with the same code answers 200 unchanged; with a different code 409 with an
//   error text; any other status 409.
#include <chrono>
#include <thread>

#include "routes.hpp"

namespace devservice {
namespace {

constexpr const char* kErrorPage =
    "<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1></body></html>";

Json parse_body(const httplib::Request& req, httplib::Response& res) {
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    send_json(res, 400, Json{{"error", "bad_request"}, {"message", "a JSON object is expected"}});
    return nullptr;
  }
  return body;
}

void add_fault(const httplib::Request& req, httplib::Response& res, DevState& state) {
  const Json body = parse_body(req, res);
  if (body.is_null()) return;
  Fault fault;
  fault.path_prefix = body.value("path_prefix", "/");
  fault.method = body.value("method", "");
  fault.kind = body.value("kind", "");
  fault.ms = body.value("ms", 0);
  fault.count = body.value("count", fault.kind == "401-once" ? 1 : -1);
  fault.size = body.value("size", std::int64_t{0});
  fault.status = body.value("status", 0);
  fault.location = body.value("location", "");
  if (fault.kind != "401-once" && fault.kind != "401-always" && fault.kind != "500-html" &&
      fault.kind != "422" && fault.kind != "slow" && fault.kind != "500-after" &&
      !is_hostile_kind(fault.kind)) {
    return send_json(res, 400, Json{{"error", "bad_request"}, {"message", "unknown kind"}});
  }
  std::lock_guard lock(state.mutex);
  state.faults.push_back(fault);
  send_json(res, 200, Json{{"ok", true}});
}

void put_charge(const httplib::Request& req, httplib::Response& res, DevState& state) {
  Json doc = parse_body(req, res);
  if (doc.is_null()) return;
  if (!doc.contains("id") || !doc["id"].is_string()) {
    return send_json(res, 400, Json{{"error", "bad_request"}, {"message", "id is required"}});
  }
  if (!doc.contains("org_id")) doc["org_id"] = "org_demo";
  std::lock_guard lock(state.mutex);
  state.charges[doc["id"].get<std::string>()] = Charge{doc["org_id"].get<std::string>(), doc};
  send_json(res, 200, doc);
}

void read_charge(const httplib::Request& req, httplib::Response& res, DevState& state) {
  std::lock_guard lock(state.mutex);
  const auto it = state.charges.find(req.matches[1]);
  if (it == state.charges.end()) return send_json(res, 404, Json{{"error", "not_found"}});
  send_json(res, 200, it->second.doc);
}

void records(DevState& state, httplib::Response& res) {
  std::lock_guard lock(state.mutex);
  Json list = Json::array();
  for (const auto& r : state.records) {
    list.push_back({{"charge", r.charge}, {"kind", r.kind}, {"code", r.code}, {"time", r.time_ms}});
  }
  send_json(res, 200, Json{{"records", list}});
}

void requests(DevState& state, httplib::Response& res) {
  std::lock_guard lock(state.mutex);
  Json list = Json::array();
  for (const auto& r : state.log) {
    list.push_back(
        {{"method", r.method}, {"path", r.path}, {"headers", r.headers}, {"body", r.body}});
  }
  send_json(res, 200, Json{{"count", state.log.size()}, {"requests", list}});
}

}  // namespace

void add_control_routes(httplib::Server& server, DevState& state) {
  server.Post("/__control/fault", [&](const auto& req, auto& res) { add_fault(req, res, state); });
  server.Post("/__control/faults/clear", [&](const auto&, auto& res) {
    std::lock_guard lock(state.mutex);
    state.faults.clear();
    send_json(res, 200, Json{{"ok", true}});
  });
  server.Post("/__control/charges",
              [&](const auto& req, auto& res) { put_charge(req, res, state); });
  server.Get(R"(/__control/charges/([^/]+))",
             [&](const auto& req, auto& res) { read_charge(req, res, state); });
  server.Post("/__control/reset", [&](const auto&, auto& res) {
    std::lock_guard lock(state.mutex);
    state.reset();
    send_json(res, 200, Json{{"ok", true}});
  });
  server.Get("/__control/requests", [&](const auto&, auto& res) { requests(state, res); });
  server.Get("/__control/records", [&](const auto&, auto& res) { records(state, res); });
  // A signed-in token set without going through the browser.
  server.Post("/__control/tokens", [&](const auto&, auto& res) {
    std::lock_guard lock(state.mutex);
    send_json(res, 200, state.issue_tokens());
  });
  // {"omit_refresh_token": true}: later token answers carry no refresh token.
  server.Post("/__control/token-answer", [&](const auto& req, auto& res) {
    const Json body = parse_body(req, res);
    if (body.is_null()) return;
    std::lock_guard lock(state.mutex);
    state.omit_refresh_token = body.value("omit_refresh_token", false);
    send_json(res, 200, Json{{"ok", true}});
  });
  // Replaces the organisations answer with a raw body (tests of its shapes).
  server.Post("/__control/organizations", [&](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    state.organizations_answer = req.body;
    send_json(res, 200, Json{{"ok", true}});
  });
}

void add_fault_layer(httplib::Server& server, DevState& state) {
  // A request is routed and answered on one worker thread, from the pre- to
  // the post-routing handler; this marks one whose answer is to be lost.
  static thread_local bool lose_answer = false;
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    lose_answer = false;
    if (req.path.rfind("/__control/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
    std::optional<Fault> fault;
    {
      std::lock_guard lock(state.mutex);
      fault = state.take_fault(req.method, req.path);
    }
    if (!fault) return httplib::Server::HandlerResponse::Unhandled;
    if (fault->kind == "slow") {
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->ms));
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (is_hostile_kind(fault->kind)) {
      play_hostile_fault(*fault, req, res, state);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (fault->kind == "500-after") {
      lose_answer = true;
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (fault->kind == "500-html") {
      res.status = 500;
      res.set_content(kErrorPage, "text/html; charset=utf-8");
    } else if (fault->kind == "422") {
      send_json(res, 422, Json{{"error", "Cobrança inválida"}, {"message", "Dados inválidos"}});
    } else {
      send_json(res, 401, Json{{"error", "unauthorized"}, {"message", "Token expirado"}});
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  // Runs before each answer is written, once the body has been read.
  server.set_post_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (lose_answer) {  // applied, but the caller sees a server error instead
      lose_answer = false;
      // The answer is final here: length and any compression are already set.
      res.status = 500;
      res.headers.erase("Content-Encoding");
      res.headers.erase("Content-Length");
      res.set_content(kErrorPage, "text/html; charset=utf-8");
      res.set_header("Content-Length", std::to_string(res.body.size()));
    }
    if (req.path.rfind("/__control/", 0) == 0) return;
    LoggedRequest entry{req.method, req.path, {}, req.body};
    for (const char* name : {"authorization", "x-org-id", "x-billing-mode", "content-type"}) {
      if (req.has_header(name)) entry.headers[name] = req.get_header_value(name);
    }
    if (req.path == "/auth/token") entry.body.clear();  // keep codes out of the log
    std::lock_guard lock(state.mutex);
    state.log.push_back(std::move(entry));
  });
}

}  // namespace devservice
