/*
 * Turns each request frame into a list of timed outputs according to the terminal's current
 * scenario, and applies what those outputs carry once they fall due. respond() dispatches on the
 * header type to pay(), last() or refund(), which build ACK and CARD progress frames and RSLT
 * answers that echo the request's seq, and attach a sale or refund record to the output that
 * commits it. The caller runs sent() as each output is due; in this file it is sent() that sets
 * last_sale, writes the ledger and drops the line. keypad_sale() reaches sent() directly, with no
 * request.
 */
#include "scenarios.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace termsim {
namespace {
using simproto::Fields;
using simproto::Frame;

// pay(), last() and refund() compare the scenario against these literals, so a name listed here
// with no branch of its own behaves like "approve".
constexpr const char* kScenarios[] = {"approve", "decline", "decline-empty", "code-with-nsu",
                                      "no-answer", "partial", "slow", "not-ready",
                                      "no-last-sale", "refund", "complete-anyway",
                                      "lost-answer", "line-drop", "line-drop-before-sale",
                                      "refund-lost-answer", "refund-line-drop",
                                      "line-drop-before-refund", "deaf-to-payment"};
// Sent in the RSLT header's code field; the first three equal sdkrecord's constants of the same
// names.
constexpr int kDeclined = -1004;
constexpr int kNotReady = -1003;
constexpr int kNoTransaction = -1018;
constexpr int kSaleWithWarning = -1005;
constexpr int kUnknownRequest = -1;
// Shorter than the 40-byte header, so the "partial" answer never yields a complete frame.
constexpr std::size_t kPartialBytes = 12;

// The terminal's own date or time, as it prints it: its clock may be set
// apart from the PC's (Terminal::clock_offset_s).
std::string clock_text(const Terminal& t, const char* format) {
  // clock_offset_s shifts the PC's time before local conversion: an offset of -3600 prints a time
  // one hour earlier.
  std::time_t now = std::time(nullptr) + static_cast<std::time_t>(t.clock_offset_s);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// A new sale as the terminal reports it: transaction code, NSU, card data.
Fields new_sale(Terminal& t, const Fields& request, const char* message) {
  // Set on the first call and shared by every later one. The code is 8 hex digits of start's low
  // 32 bits, 8 of the pid and 16 of counter*7919, 32 characters that fit the record's 33-byte
  // field; counter 2 gives the last part 0000000000003DDE.
  static const unsigned long long start = static_cast<unsigned long long>(std::time(nullptr));
  ++t.counter;
  char code[40];
  std::snprintf(code, sizeof code, "%08llX%08X%016llX", start & 0xFFFFFFFFULL,
                static_cast<unsigned>(getpid()), t.counter * 7919ULL);
  char nsu[16];
  // Six digits of start modulo 1000000 and the counter padded to six, 12 characters for the
  // 13-byte host_nsu field: 700123 and 5 give 700123000005.
  std::snprintf(nsu, sizeof nsu, "%06llu%06llu", start % 1000000ULL, t.counter);
  // user_reference is copied from the request, or empty when it has none, so LAST later answers
  // with the caller's reference.
  return {{"message", message},
          {"transaction_code", code},
          {"date", clock_text(t, "%d/%m/%Y")},
          {"time", clock_text(t, "%H:%M:%S")},
          {"host_nsu", nsu},
          {"card_brand", "MASTERCARD"},
          {"bin", "522688"},
          {"holder", "4411"},
          {"user_reference", simproto::field(request, "user_reference")},
          {"terminal_serial", t.serial}};
}

std::string answer(const Frame& request, int code, const Fields& fields) {
  // Echoing the request's seq lets the SDK skip an answer to a request it has abandoned.
  return simproto::encode_frame("RSLT", request.header.seq, code, fields);
}

std::string progress(const Frame& request, const char* type) {
  return simproto::encode_frame(type, request.header.seq, 0, {});
}

// after_ms counts from when the request was taken; the output commits nothing unless set
// afterwards.
Output send(int after, std::string frame) {
  Output out;
  out.after_ms = after;
  out.bytes = std::move(frame);
  return out;
}

// The sale commits at `after`; `frame` (possibly empty) goes out with it.
Output commit_sale(int after, std::string frame, const Fields& sale, const Fields& request) {
  Output out = send(after, std::move(frame));
  out.commit = Output::Commit::sale;
  out.record = sale;
  // A missing or non-numeric amount parses as 0.
  out.amount = std::strtoll(simproto::field(request, "amount").c_str(), nullptr, 10);
  return out;
}

// Payment scenarios in which the terminal finishes the sale whatever the SDK
// does: the host authorises after the card, then the sale commits; the answer
// goes out, is lost, or the line drops right after the commit.
bool sale_runs_to_the_end(const std::string& s) {
  return s == "complete-anyway" || s == "lost-answer" || s == "line-drop";
}

std::vector<Output> pay(Terminal& t, const Frame& rq) {
  const std::string& s = t.scenario;
  // Answered at once, before any ACK, with no commit.
  if (s == "not-ready") return {send(0, answer(rq, kNotReady, {{"message", "TERMINAL OCUPADO"}}))};
  if (s == "deaf-to-payment") return {};  // taken, and not a byte back
  std::vector<Output> out = {send(0, progress(rq, "ACK"))};
  // Only the ACK goes out; the exchange stays open with nothing more to send.
  if (s == "no-answer") return out;
  // With the default delay_ms of 8000, "slow" sends CARD at 8000 ms and the result at 8050 ms;
  // other scenarios use 50 and 100.
  int card_after = s == "slow" ? t.delay_ms : 50;
  out.push_back(send(card_after, progress(rq, "CARD")));
  out.back().card = true;
  int result_after = card_after + 50;
  // Declines commit nothing, so last_sale and the ledger keep their state.
  if (s == "decline" || s == "decline-empty") {
    const char* message = s == "decline" ? "SALDO INSUFICIENTE" : "";
    out.push_back(send(result_after, answer(rq, kDeclined, {{"message", message}})));
    return out;
  }
  if (s == "code-with-nsu") {
    // An error code, yet a full sale that commits like an approval.
    Fields sale = new_sale(t, rq.fields, "FALHA NA IMPRESS\xC3O DO COMPROVANTE");
    out.push_back(
        commit_sale(result_after, answer(rq, kSaleWithWarning, sale), sale, rq.fields));
    return out;
  }
  if (s == "line-drop-before-sale") {  // the line drops after the card, before any sale
    Output drop;
    drop.after_ms = result_after;
    drop.drops_line = true;
    out.push_back(drop);
    // Every output, ACK and CARD included, is marked so settle() holds later requests until the
    // drop; the drop itself has no bytes and no commit.
    for (Output& o : out) o.finishes = true;
    return out;
  }
  // Built before the partial check, so "partial" uses up a counter value while committing nothing.
  Fields sale = new_sale(t, rq.fields, "TRANSA\xC7\xC3O APROVADA");
  if (s == "partial") {  // the terminal stops mid-answer: the sale is not complete
    std::string frame = answer(rq, 0, sale);
    frame.resize(kPartialBytes);
    out.push_back(send(result_after, frame));
    return out;
  }
  if (sale_runs_to_the_end(s)) {
    // complete-anyway commits at card_after + delay_ms (8050 ms by default), the host's
    // authorisation; the other two commit at result_after with empty bytes, so nothing is written.
    if (s == "complete-anyway")
      out.push_back(commit_sale(card_after + t.delay_ms, answer(rq, 0, sale), sale, rq.fields));
    else
      out.push_back(commit_sale(result_after, {}, sale, rq.fields));
    // Set on the committing output: sent() commits before it drops the line.
    out.back().drops_line = s == "line-drop";
    for (Output& o : out) o.finishes = true;
    return out;
  }
  // Also the path for "slow" and any scenario without its own branch.
  out.push_back(commit_sale(result_after, answer(rq, 0, sale), sale, rq.fields));
  return out;
}

std::vector<Output> last(Terminal& t, const Frame& rq) {
  if (t.scenario == "not-ready")
    return {send(0, answer(rq, kNotReady, {{"message", "TERMINAL OCUPADO"}}))};
  // no-last-sale answers "no transaction" even when a sale is stored.
  if (t.scenario == "no-last-sale" || !t.last_sale)
    return {send(0, answer(rq, kNoTransaction, {{"message", "SEM TRANSA\xC7\xC3O"}}))};
  // Replays the stored sale's fields under this request's seq.
  return {send(0, answer(rq, 0, *t.last_sale))};
}

std::vector<Output> refund(Terminal& t, const Frame& rq) {
  const std::string& s = t.scenario;
  if (s == "not-ready")
    return {send(0, answer(rq, kNotReady, {{"message", "TERMINAL OCUPADO"}}))};
  std::vector<Output> out = {send(0, progress(rq, "ACK"))};
  // The ACK goes out first, then "no transaction" 50 ms later.
  if (s == "no-last-sale" || !t.last_sale) {
    out.push_back(
        send(50, answer(rq, kNoTransaction, {{"message", "SEM TRANSA\xC7\xC3O PARA ESTORNAR"}})));
    return out;
  }
  if (s == "line-drop-before-refund") {  // the line drops before the refund is made
    Output drop;
    drop.after_ms = 50;
    drop.drops_line = true;
    out.push_back(drop);
    for (Output& o : out) o.finishes = true;
    return out;
  }
  Fields sold = *t.last_sale;
  // The refund takes the sale's user_reference but gets its own transaction code and NSU from
  // new_sale().
  Fields refunded = new_sale(t, {{"user_reference", simproto::field(sold, "user_reference")}},
                             "ESTORNO APROVADO");
  // The refund commits with its answer, or, when the answer is lost or the
  // line drops, on its own and whatever the SDK does meanwhile.
  bool answer_lost = s == "refund-lost-answer" || s == "refund-line-drop";
  // With the answer lost, the bytes are empty yet the output still commits the refund.
  Output done = send(50, answer_lost ? std::string{} : answer(rq, 0, refunded));
  done.commit = Output::Commit::refund;
  done.record = refunded;
  // Lets sent() link the refund to its sale in the ledger and clear last_sale when it matches.
  done.refunded_code = simproto::field(sold, "transaction_code");
  done.drops_line = s == "refund-line-drop";
  out.push_back(done);
  // A refund whose answer goes out is not marked, so a new request within 50 ms abandons it before
  // it commits.
  if (answer_lost)
    for (Output& o : out) o.finishes = true;
  return out;
}
}  // namespace

bool known_scenario(std::string_view name) {
  for (const char* s : kScenarios)
    if (name == s) return true;
  return false;
}

std::string scenario_names() {
  std::string names;
  for (const char* s : kScenarios) {
    if (!names.empty()) names += ", ";
    names += s;
  }
  return names;
}

std::vector<Output> respond(Terminal& t, const Frame& rq) {
  const std::string& type = rq.header.type;
  if (type == "HELO") {
    // The greeting waits greeting_ms and commits nothing.
    return {send(t.greeting_ms,
                 answer(rq, 0, {{"terminal_serial", t.serial}, {"model", "Moderninha Pro"}}))};
  }
  if (type == "PAY") return pay(t, rq);
  if (type == "LAST") return last(t, rq);
  if (type == "RFND") return refund(t, rq);
  // Any other type gets code -1 at once.
  return {send(0, answer(rq, kUnknownRequest, {{"message", "COMANDO DESCONHECIDO"}}))};
}

Fields keypad_sale(Terminal& t, const std::string& reference, long long amount) {
  // This output is never queued: passing it straight to sent() commits it at once, and since card
  // stays false, cards does not count it.
  Output sale;
  sale.commit = Output::Commit::sale;
  sale.record = new_sale(t, {{"user_reference", reference}}, "TRANSA\xC7\xC3O APROVADA");
  sale.amount = amount;
  sent(t, sale);
  return sale.record;
}

void sent(Terminal& t, const Output& output) {
  // Taken once, so the ledger stamps the moment the output falls due, not when the request came.
  const std::time_t now = std::time(nullptr);
  // Counts a CARD frame only while the line is up.
  if (output.card && t.line_up) ++t.cards;
  if (output.commit == Output::Commit::sale) {
    // Each committed sale replaces the previous one, so LAST and RFND see only the newest.
    t.last_sale = output.record;
    t.ledger.add_sale({simproto::field(output.record, "transaction_code"),
                       simproto::field(output.record, "user_reference"), output.amount, now,
                       false});
  }
  if (output.commit == Output::Commit::refund) {
    t.ledger.add_refund(simproto::field(output.record, "transaction_code"), output.refunded_code,
                        now);
    // A refunded sale cannot be refunded again.
    if (t.last_sale && simproto::field(*t.last_sale, "transaction_code") == output.refunded_code)
      t.last_sale.reset();
  }
  // Applied after any commit, so a sale and a drop carried by the same output both take effect.
  if (output.drops_line) t.line_up = false;
}

}  // namespace termsim
