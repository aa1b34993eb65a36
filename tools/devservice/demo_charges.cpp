#include "dev_state.hpp"

namespace devservice {
namespace {

// org_id is set both in the document and in the Charge, so the value returned with the charge
// matches the one the billing routes check against x-org-id.
Charge charge(Json doc) {
  doc["org_id"] = "org_demo";
  return Charge{"org_demo", std::move(doc)};
}

}  // namespace

std::map<std::string, Charge> demo_charges() {
  std::map<std::string, Charge> charges;
  // The amount equals the line items: 1490×1 + 250×2 = 1990.
  charges["ch_demo_1"] = charge(Json{
      {"id", "ch_demo_1"},
      {"status", "PENDING"},
      {"amount", 1990},
      {"currency", "brl"},
      {"description", "Pedido #1042"},
      {"item", {{"name", "Café especial 250 g"}}},
      {"customer", {{"name", "Maria Souza"}, {"email", "maria.souza@example.com"}}},
      {"metadata",
       {{"line_items",
         Json::array({{{"title", "Café especial 250 g"}, {"amount", 1490}, {"quantity", 1}},
                      {{"title", "Pão de queijo"},
                       {"amount", 250},
                       {"quantity", 2},
                       {"description", "Assado na hora"}}})}}},
      {"tap_to_pay", {{"type", "credit"}, {"installments", 1}, {"user_reference", "PED1042"}}},
  });
  // This charge is already PAID with a transaction code, so completing it with that same code
  // answers 200 unchanged and any other code answers 409.
  charges["ch_demo_paid"] = charge(Json{
      {"id", "ch_demo_paid"},
      {"status", "PAID"},
      {"amount", 4500},
      {"currency", "brl"},
      {"description", "Corte de cabelo"},
      {"item", {{"name", "Corte de cabelo"}}},
      {"customer", {{"name", "João Lima"}}},
      {"tap_to_pay", {{"type", "debit"}, {"installments", 1}}},
      {"provider", "pagseguro"},
      {"provider_transaction_code", "TXDEMO0001"},
  });
  // It is neither PENDING nor PAID, so both complete and refund-external answer 409.
  charges["ch_demo_canceled"] = charge(Json{
      {"id", "ch_demo_canceled"},
      {"status", "CANCELED"},
      {"amount", 1000},
      {"currency", "brl"},
      {"description", "Pedido cancelado"},
  });
  // Its tap_to_pay settings sit inside metadata instead of at the top level, with three credit
  // installments.
  charges["ch_demo_credit3"] = charge(Json{
      {"id", "ch_demo_credit3"},
      {"status", "PENDING"},
      {"amount", 10000},
      {"currency", "brl"},
      {"description", "Fone de ouvido"},
      {"item", {{"name", "Fone de ouvido sem fio"}}},
      {"customer", {{"email", "cliente@example.com"}}},
      {"metadata", {{"tap_to_pay", {{"type", "credit"}, {"installments", 3}}}}},
  });
  // It has a zero-amount line item (0×3 + 500×1 = 500) and an upper-case card type.
  charges["ch_demo_free"] = charge(Json{
      {"id", "ch_demo_free"},
      {"status", "PENDING"},
      {"amount", 500},
      {"currency", "brl"},
      {"metadata",
       {{"line_items",
         Json::array({{{"title", "Brinde"}, {"amount", 0}, {"quantity", 3}},
                      {{"title", "Taxa de entrega"}, {"amount", 500}, {"quantity", 1}}})}}},
      {"tap_to_pay", {{"type", "DEBIT"}, {"installments", 3}}},
  });
  return charges;
}

}  // namespace devservice
