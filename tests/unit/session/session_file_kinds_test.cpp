// session.json planted as something else than a small regular file: no
// session (the operator signs in again), at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "dev_service.hpp"
#include "platform/planted_files.hpp"
#include "session/session_store.hpp"

namespace {

namespace fs = std::filesystem;

TEST(SessionFileKinds, AnythingButASmallRegularFileIsNoSession) {
  const auto cases = test::planted_data_files("access_token");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    c.plant(dir.path() / "session.json");
    const auto store = session::SessionStore::load(dir.path(), {"http://127.0.0.1:9", "id", "s"});
    EXPECT_FALSE(store->snapshot());
  }
  // A regular one still reads.
  test::TempDir dir;
  std::ofstream(dir.path() / "session.json") << R"({"access_token":"at_1"})";
  const auto store = session::SessionStore::load(dir.path(), {"http://127.0.0.1:9", "id", "s"});
  ASSERT_TRUE(store->snapshot());
  EXPECT_EQ(store->snapshot()->at("access_token"), "at_1");
}

}  // namespace
