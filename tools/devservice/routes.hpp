#pragma once
// The stand-in's HTTP surface, in three groups.
#include <httplib.h>

#include "dev_state.hpp"

namespace devservice {

void add_accounts_routes(httplib::Server& server,
                         DevState& state);  // /authorize, /auth/token, /organizations
void add_billing_routes(httplib::Server& server, DevState& state);  // /charges/...
void add_control_routes(httplib::Server& server, DevState& state);  // /__control/...
// Logs each service request and plays the scripted faults before routing.
void add_fault_layer(httplib::Server& server, DevState& state);

// The hostile faults: answers that never come, drip, grow huge, nest deep,
// redirect or carry a huge error text (hostile_faults.cpp).
bool is_hostile_kind(const std::string& kind);
void play_hostile_fault(const Fault& fault, const httplib::Request& req, httplib::Response& res,
                        DevState& state);

// Helpers shared by the groups.
void send_json(httplib::Response& res, int status, const Json& body);
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);
// The access token of "authorization: Bearer X" when it was issued, else "".
std::string valid_bearer(const httplib::Request& req, DevState& state);

}  // namespace devservice
