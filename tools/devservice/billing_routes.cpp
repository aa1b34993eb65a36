// The billing routes the program uses: read a charge, record a payment,
// record a refund made on the terminal.
//
// Recording is idempotent per transaction code, as the real service is
// assumed to be (see control_routes.cpp): repeating a request that was
// already applied with the same code answers 200 with the charge and changes
// nothing; the same request with another code is a conflict (409). Each real
// change is kept in DevState::records.
#include "routes.hpp"

namespace devservice {
namespace {

void problem(httplib::Response& res, int status, const char* error, const std::string& message) {
  send_json(res, status, Json{{"error", error}, {"message", message}});
}

// Checks organisation and mode (the caller holds the mutex and has checked
// the bearer); the charge, or null with the answer already set.
Charge* authorized_charge(const httplib::Request& req, httplib::Response& res, DevState& state) {
  const std::string mode = req.get_header_value("x-billing-mode");
  if (mode != "dev" && mode != "prod") {
    problem(res, 400, "invalid_mode", "x-billing-mode must be dev or prod");
    return nullptr;
  }
  const auto it = state.charges.find(req.matches[1]);
  if (it == state.charges.end()) {
    problem(res, 404, "not_found", "Cobrança não encontrada");
    return nullptr;
  }
  if (req.get_header_value("x-org-id") != it->second.org_id) {
    problem(res, 403, "forbidden", "A cobrança pertence a outra organização");
    return nullptr;
  }
  return &it->second;
}

std::string string_field(const Json& body, const char* name) {
  if (!body.is_object()) return {};
  const auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bearer_ok(const httplib::Request& req, httplib::Response& res, DevState& state) {
  if (!valid_bearer(req, state).empty()) return true;
  problem(res, 401, "unauthorized", "Missing or expired access token");
  return false;
}

void get_charge(const httplib::Request& req, httplib::Response& res, DevState& state) {
  if (!bearer_ok(req, res, state)) return;
  std::lock_guard lock(state.mutex);
  if (Charge* charge = authorized_charge(req, res, state)) send_json(res, 200, charge->doc);
}

// PENDING → PAID with the terminal's transaction code; PAID with that code
// again is a harmless repeat.
void complete(const httplib::Request& req, httplib::Response& res, DevState& state) {
  if (!bearer_ok(req, res, state)) return;
  std::lock_guard lock(state.mutex);
  Charge* charge = authorized_charge(req, res, state);
  if (!charge) return;
  const Json body = Json::parse(req.body, nullptr, false);
  const std::string provider = string_field(body, "provider");
  const std::string code = string_field(body, "transactionCode");
  if (provider.empty() || code.empty()) {
    return problem(res, 422, "invalid_request", "provider e transactionCode são obrigatórios");
  }
  const std::string status = string_field(charge->doc, "status");
  if (status == "PAID") {
    const std::string paid_with = string_field(charge->doc, "provider_transaction_code");
    if (paid_with == code) return send_json(res, 200, charge->doc);
    return problem(res, 409, "A cobrança já foi paga com outra transação",
                   "Esta cobrança foi paga com a transação " + paid_with);
  }
  if (status != "PENDING") {
    return problem(res, 409, "invalid_status", "A cobrança não está pendente");
  }
  charge->doc["status"] = "PAID";
  charge->doc["provider"] = provider;
  charge->doc["provider_transaction_code"] = code;
  state.record(req.matches[1], "complete", code);
  send_json(res, 200, charge->doc);
}

// PAID → REFUNDED, keeping the sale's code and recording the refund's;
// REFUNDED with that refund code again is a harmless repeat.
void refund_external(const httplib::Request& req, httplib::Response& res, DevState& state) {
  if (!bearer_ok(req, res, state)) return;
  std::lock_guard lock(state.mutex);
  Charge* charge = authorized_charge(req, res, state);
  if (!charge) return;
  const Json body = Json::parse(req.body, nullptr, false);
  const std::string source = string_field(body, "source");
  const std::string code = string_field(body, "transactionCode");
  if (source.empty() || code.empty()) {
    return problem(res, 422, "invalid_request", "source e transactionCode são obrigatórios");
  }
  const std::string status = string_field(charge->doc, "status");
  if (status == "REFUNDED") {
    const std::string refunded_with = string_field(charge->doc, "refund_transaction_code");
    if (refunded_with == code) return send_json(res, 200, charge->doc);
    return problem(res, 409, "A cobrança já foi estornada com outra transação",
                   "Esta cobrança foi estornada com a transação " + refunded_with);
  }
  if (status != "PAID") {
    return problem(res, 409, "invalid_status", "Só uma cobrança paga pode ser estornada");
  }
  charge->doc["status"] = "REFUNDED";
  charge->doc["refund_source"] = source;
  charge->doc["refund_transaction_code"] = code;
  state.record(req.matches[1], "refund", code);
  send_json(res, 200, charge->doc);
}

}  // namespace

void add_billing_routes(httplib::Server& server, DevState& state) {
  server.Get(R"(/charges/([^/]+))",
             [&](const auto& req, auto& res) { get_charge(req, res, state); });
  server.Post(R"(/charges/([^/]+)/complete)",
              [&](const auto& req, auto& res) { complete(req, res, state); });
  server.Post(R"(/charges/([^/]+)/refund-external)",
              [&](const auto& req, auto& res) { refund_external(req, res, state); });
}

}  // namespace devservice
