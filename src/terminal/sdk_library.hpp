#pragma once
// One loaded copy of the card-terminal SDK. Its functions are resolved by
// name at each use; a missing one gives the message the page shows.
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "platform/dynamic_library.hpp"

namespace terminal {

// "Função <name> ausente no SDK: <loader text>"
std::string missing_function_message(const char* name, const std::string& loader_text);

class SdkLibrary {
 public:
  SdkLibrary(platform::DynamicLibrary library, std::filesystem::path path)
      : library_(std::move(library)), path_(std::move(path)) {}

  template <class Fn>
  base::Result<Fn*> function(const char* name) const {
    auto address = library_.resolve(name);
    if (!address) return base::fail(missing_function_message(name, address.error()));
    return reinterpret_cast<Fn*>(*address);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  platform::DynamicLibrary library_;
  std::filesystem::path path_;
};

// The SDK's exported functions, as resolved by name.
namespace sdk {
using SetVersionName = int(const char* name, const char* version);
using InitBTConnection = int(const char* port);
using GetVersionLib = const char*();
using SimplePaymentTransaction = int(int type, int installment_type, int installments,
                                     const char* amount, const char* user_reference,
                                     void* result);
using GetLastApprovedTransactionStatus = int(void* result);
using CancelTransaction = int(void* result);
using UnloadDriverConnection = int();
}  // namespace sdk

}  // namespace terminal
