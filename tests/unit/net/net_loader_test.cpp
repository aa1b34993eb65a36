// The program's way to libcurl and OpenSSL: the network module loaded from
// beside the executable. This test program is built into the same folder as
// the module, so the forwarders below load the real module the way the
// program does.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "net/crypto.hpp"
#include "net/http_client.hpp"
#include "net/module_api.hpp"
#include "platform/paths.hpp"

namespace {

std::string hex(const net::Sha256Digest& bytes) {
  std::string out;
  char two[3];
  for (auto b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

TEST(NetModule, ForwardersReachTheModuleBesideTheExecutable) {
  const auto bytes = net::random_bytes(32);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->size(), 32u);
  EXPECT_NE(*bytes, *net::random_bytes(32));
  const auto digest = net::sha256("abc");
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_EQ(hex(*digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The module's own request checks answer, so the call went through it.
  const auto answer = net::http_send({"GET /x", "http://127.0.0.1:9/", {}, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "invalid HTTP method");
}

TEST(NetModule, ModulesThatCannotServeAreRefusedWithTheReason) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tarvo-net-load-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "not-a-library.so") << "text, not a shared object\n";
  const auto executable = platform::executable_path();
  ASSERT_TRUE(executable);
  struct Case {
    std::filesystem::path path;
  } cases[] = {
      {dir / "missing.so"},
      {dir / "not-a-library.so"},
      {executable->parent_path() / "tarvo-pos-ui.so"},  // a library without the table
  };
  for (const auto& c : cases) {
    if (c.path.filename() == "tarvo-pos-ui.so" && !std::filesystem::exists(c.path)) continue;
    const auto loaded = net::load_module(c.path);
    ASSERT_FALSE(loaded) << c.path;
    EXPECT_EQ(loaded.error().rfind("the network module " + c.path.string() + " could not be loaded: ", 0),
              0u)
        << loaded.error();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
