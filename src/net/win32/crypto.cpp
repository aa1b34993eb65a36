// CryptoAPI of advapi32: the system's random source and SHA-256.
#include "net/crypto.hpp"

#include <windows.h>
#include <wincrypt.h>

#include "platform/win32/wide.hpp"

namespace net {
namespace {

// Holds a verify-only CryptoAPI context (no key container, no dialogs) for the length of one call;
// a failed acquire keeps the GetLastError code, and the destructor releases only a context that
// was acquired.
class Provider {
 public:
  Provider() {
    if (!CryptAcquireContextW(&handle_, nullptr, nullptr, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
      error_ = GetLastError();
  }
  ~Provider() {
    if (!error_) CryptReleaseContext(handle_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  HCRYPTPROV get() const { return handle_; }
  DWORD error() const { return error_; }

 private:
  HCRYPTPROV handle_ = 0;
  DWORD error_ = 0;
};

}  // namespace

base::Result<std::string> random_bytes(std::size_t n) {
  std::string out(n, '\0');
  // Zero bytes returns at once, before any provider is acquired; otherwise each call acquires and
  // releases a context of its own.
  if (n == 0) return out;
  Provider provider;
  if (provider.error()) return base::fail(platform::win32::error_text(provider.error()));
  if (!CryptGenRandom(provider.get(), static_cast<DWORD>(n), reinterpret_cast<BYTE*>(out.data())))
    return base::fail(platform::win32::error_text(GetLastError()));
  return out;
}

base::Result<Sha256Digest> sha256(std::string_view data) {
  Sha256Digest digest{};
  Provider provider;
  HCRYPTHASH hash = 0;
  if (provider.error() || !CryptCreateHash(provider.get(), CALG_SHA_256, 0, 0, &hash))
    return base::fail(kSha256Failed);
  // length goes in as the buffer's 32 bytes and comes back as the count written; any other count
  // fails.
  DWORD length = static_cast<DWORD>(digest.size());
  bool ok = CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()), 0) &&
            CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0) &&
            length == digest.size();
  // The hash is destroyed before the outcome is checked, so it is freed whether hashing succeeded
  // or not.
  CryptDestroyHash(hash);
  if (!ok) return base::fail(kSha256Failed);
  return digest;
}

}  // namespace net
