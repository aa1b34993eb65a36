#pragma once
// What the page may ask of the billing service through the `billing`
// command, by allow-list: the one place that lists the page's billing calls.
//
// Purpose: the page reads only the charge a link named, to show it and to
// pay or refund it; recording money goes only from the sale journal
// (money/desk_outbox.cpp), never from the page. A call not on the list is
// refused before any request leaves, however it is spelt: a service (or a
// proxy before it) that strips ";" parameters, trailing dots or white
// space, decodes %XX more than once, folds fullwidth letters or accepts an
// overlong UTF-8 "/" must never see another path than the one allowed.
//
// The list (page/src/client.js is the page's side):
//   GET /charges/{id}   client.charge(id): the charge and refund flows, and
//                       the notice of a link that waits for the one on screen
//
// {id} is exactly one segment, spelt as the shell's one name of a charge
// (session::normal_charge_id, the page's chargeKey): ASCII letters, digits,
// "-", "_", "~" and "." (never last), and upper-case %XX escapes of the
// other bytes: printable ASCII but "/", "\\", ";" and "%"; a space only
// inside the id; bytes outside ASCII only as valid, shortest-form UTF-8
// with no C1 control. No raw ";", no white space or controls, no second
// segment. The method is "GET" exactly, and the call carries no body.
//
// Threads: pure function.
#include <string_view>

#include "base/result.hpp"

namespace commands {

base::Status check_page_billing_call(std::string_view method, std::string_view path, bool has_body);

}  // namespace commands
