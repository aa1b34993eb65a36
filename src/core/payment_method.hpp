#pragma once
// How the customer pays; the SDK's transaction type numbers.
namespace core {
enum class PaymentMethod { Credit = 1, Debit = 2, Voucher = 3 };
}
