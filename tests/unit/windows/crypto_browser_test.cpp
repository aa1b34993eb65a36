// The sign-in's Windows pieces run, not only compiled: CryptoAPI's random
// bytes and SHA-256, and the browser launch through ShellExecuteW against a
// stand-in registered for the https scheme.
#include <gtest/gtest.h>

#include <string>

#include "net/crypto.hpp"
#include "platform/browser.hpp"
#include "win_test_support.hpp"

namespace {

std::string hex(const net::Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

TEST(WindowsCrypto, Sha256OfKnownTexts) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) {
    const auto digest = net::sha256(c.text);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(hex(*digest), c.digest) << c.text.size() << " bytes";
  }
}

TEST(WindowsCrypto, RandomBytesOfTheAskedLengthAndNeverTheSame) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{32}, std::size_t{96}}) {
    const auto bytes = net::random_bytes(n);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->size(), n);
  }
  const auto first = net::random_bytes(32);
  const auto second = net::random_bytes(32);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
}

// The handler is the machine's (Wine's classes root does not take the
// user's classes): the test puts the stand-in in its place and the prefix's
// own handler back afterwards.
class HttpsHandler {
 public:
  explicit HttpsHandler(const std::wstring& command) {
    had_ = wintest::read_string(HKEY_LOCAL_MACHINE, kKey, nullptr, previous_);
    keys_.set_string(HKEY_LOCAL_MACHINE, kKey, nullptr, command);
  }
  ~HttpsHandler() {
    if (had_) keys_.set_string(HKEY_LOCAL_MACHINE, kKey, nullptr, previous_);
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Classes\\https\\shell\\open\\command";
  wintest::ScratchKeys keys_;
  std::wstring previous_;
  bool had_ = false;
};

TEST(WindowsBrowser, OpensTheAddressWithTheHttpsHandler) {
  wintest::TempDir dir;
  const auto out = dir.path() / "opened.txt";
  ASSERT_TRUE(SetEnvironmentVariableW(L"TARVO_TEST_BROWSER_OUT", out.wstring().c_str()));
  const HttpsHandler handler(L"\"" + (wintest::exe_dir() / L"browser_standin.exe").wstring() +
                             L"\" \"%1\"");

  const std::string address =
      "https://accounts.example/authorize?client_id=tarvo&state=s1&code_challenge=abc";
  const auto opened = platform::open_in_browser(address);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(wintest::wait_for_line(out, address));
  SetEnvironmentVariableW(L"TARVO_TEST_BROWSER_OUT", nullptr);
}

}  // namespace
