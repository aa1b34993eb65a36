#include "scenarios.hpp"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace termsim {
namespace {
using simproto::Fields;
using simproto::Frame;

constexpr const char* kScenarios[] = {"approve", "decline", "decline-empty", "code-with-nsu",
                                      "no-answer", "partial", "slow", "not-ready",
                                      "no-last-sale", "refund"};
constexpr int kDeclined = -1004;
constexpr int kNotReady = -1003;
constexpr int kNoTransaction = -1018;
constexpr int kSaleWithWarning = -1005;
constexpr int kUnknownRequest = -1;
constexpr std::size_t kPartialBytes = 12;

std::string clock_text(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// A new sale as the terminal reports it: transaction code, NSU, card data.
Fields new_sale(Terminal& t, const Fields& request, const char* message) {
  static const unsigned long long start = static_cast<unsigned long long>(std::time(nullptr));
  ++t.counter;
  char code[40];
  std::snprintf(code, sizeof code, "%08llX%08X%016llX", start & 0xFFFFFFFFULL,
                static_cast<unsigned>(getpid()), t.counter * 7919ULL);
  char nsu[16];
  std::snprintf(nsu, sizeof nsu, "%06llu%06llu", start % 1000000ULL, t.counter);
  return {{"message", message},
          {"transaction_code", code},
          {"date", clock_text("%d/%m/%Y")},
          {"time", clock_text("%H:%M:%S")},
          {"host_nsu", nsu},
          {"card_brand", "MASTERCARD"},
          {"bin", "522688"},
          {"holder", "4411"},
          {"user_reference", simproto::field(request, "user_reference")},
          {"terminal_serial", t.serial}};
}

std::string answer(const Frame& request, int code, const Fields& fields) {
  return simproto::encode_frame("RSLT", request.header.seq, code, fields);
}

std::string progress(const Frame& request, const char* type) {
  return simproto::encode_frame(type, request.header.seq, 0, {});
}

std::vector<Output> pay(Terminal& t, const Frame& rq) {
  const std::string& s = t.scenario;
  if (s == "not-ready") return {{0, answer(rq, kNotReady, {{"message", "TERMINAL OCUPADO"}})}};
  std::vector<Output> out = {{0, progress(rq, "ACK")}};
  if (s == "no-answer") return out;
  int card_after = s == "slow" ? t.delay_ms : 50;
  out.push_back({card_after, progress(rq, "CARD")});
  int result_after = card_after + 50;
  if (s == "decline" || s == "decline-empty") {
    const char* message = s == "decline" ? "SALDO INSUFICIENTE" : "";
    out.push_back({result_after, answer(rq, kDeclined, {{"message", message}})});
    return out;
  }
  if (s == "code-with-nsu") {
    Fields sale = new_sale(t, rq.fields, "FALHA NA IMPRESS\xC3O DO COMPROVANTE");
    out.push_back({result_after, answer(rq, kSaleWithWarning, sale), Output::Memory::remember,
                   sale});
    return out;
  }
  Fields sale = new_sale(t, rq.fields, "TRANSA\xC7\xC3O APROVADA");
  if (s == "partial") {  // the terminal stops mid-answer: the sale is not complete
    std::string frame = answer(rq, 0, sale);
    frame.resize(kPartialBytes);
    out.push_back({result_after, frame});
    return out;
  }
  out.push_back({result_after, answer(rq, 0, sale), Output::Memory::remember, sale});
  return out;
}

std::vector<Output> last(Terminal& t, const Frame& rq) {
  if (t.scenario == "not-ready")
    return {{0, answer(rq, kNotReady, {{"message", "TERMINAL OCUPADO"}})}};
  if (t.scenario == "no-last-sale" || !t.last_sale)
    return {{0, answer(rq, kNoTransaction, {{"message", "SEM TRANSA\xC7\xC3O"}})}};
  return {{0, answer(rq, 0, *t.last_sale)}};
}

std::vector<Output> refund(Terminal& t, const Frame& rq) {
  if (t.scenario == "not-ready")
    return {{0, answer(rq, kNotReady, {{"message", "TERMINAL OCUPADO"}})}};
  std::vector<Output> out = {{0, progress(rq, "ACK")}};
  if (t.scenario == "no-last-sale" || !t.last_sale) {
    out.push_back(
        {50, answer(rq, kNoTransaction, {{"message", "SEM TRANSA\xC7\xC3O PARA ESTORNAR"}})});
    return out;
  }
  Fields sold = *t.last_sale;
  Fields refunded = new_sale(t, {{"user_reference", simproto::field(sold, "user_reference")}},
                             "ESTORNO APROVADO");
  // A refunded sale cannot be refunded again.
  out.push_back({50, answer(rq, 0, refunded), Output::Memory::forget, {}});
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
  if (type == "HELO")
    return {{0, answer(rq, 0, {{"terminal_serial", t.serial}, {"model", "Moderninha Pro"}})}};
  if (type == "PAY") return pay(t, rq);
  if (type == "LAST") return last(t, rq);
  if (type == "RFND") return refund(t, rq);
  return {{0, answer(rq, kUnknownRequest, {{"message", "COMANDO DESCONHECIDO"}})}};
}

void sent(Terminal& t, const Output& output) {
  if (output.memory == Output::Memory::remember) t.last_sale = output.sale;
  if (output.memory == Output::Memory::forget) t.last_sale.reset();
}

}  // namespace termsim
