// The Portuguese side of the session texts. The language is chosen once per
// process, so the check runs in a second copy of this test program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "dev_service.hpp"
#include "session/billing.hpp"
#include "session/token_exchange.hpp"

namespace {

bool in_portuguese_copy() { return std::getenv("TARVO_TEST_LANGUAGE") != nullptr; }

TEST(Language, PortugueseTextsForPortugueseUsers) {
  if (in_portuguese_copy()) GTEST_SKIP() << "already the Portuguese copy";
  // /proc/self/exe is the path of the running binary on Linux, so the child is this same test
  // build, run with only the PortugueseTexts tests selected.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=PortugueseTexts.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  // The language entry comes first, followed by a copy of every inherited entry, so the child
  // keeps the parent's environment and differs from it only by this variable.
  std::vector<std::string> env_text{"TARVO_TEST_LANGUAGE=pt_BR"};
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  // posix_spawn needs both argv and envp to end with a null pointer.
  env.push_back(nullptr);
  pid_t pid = -1;
  // With no file actions, the child inherits the parent's open descriptors, so its gtest output
  // shows up in this run's output.
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit status, so that case is checked before WEXITSTATUS reads
  // one.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the Portuguese copy failed; run it with "
                                       "TARVO_TEST_LANGUAGE=pt_BR to see why";
}

TEST(PortugueseTexts, EveryPairHasItsPortugueseSide) {
  // The child copy is recognised only by the variable being set at all; its value is never read
  // here.
  if (!in_portuguese_copy()) GTEST_SKIP() << "runs in the Portuguese copy";
  test::TempDir dir;
  // Port 1 on loopback is used as an address where nothing is expected to answer, so the two
  // network calls below produce their connection-failure texts.
  auto store = session::SessionStore::load(dir.path(), {"http://127.0.0.1:1", "id", "secret"});
  EXPECT_EQ(store->current_access_token().error(), "Sessão expirada. Entre de novo.");
  EXPECT_EQ(session::token_refusal_text(400, R"({"error":"invalid_grant"})"),
            "Falha na autenticação (400). invalid_grant");
  EXPECT_EQ(session::session_from_token_answer(base::Json::object()).error(),
            "O login não devolveu a sessão.");
  EXPECT_EQ(session::billing_request(*store, core::Settings{}, "GET", "/x", std::nullopt).error(),
            "Escolha uma organização.");
  core::Settings settings;
  settings.org_id = "org";
  settings.api_base = "http://127.0.0.1:1";
  ASSERT_TRUE(store->set(session::Session{{"access_token", "a"}}));
  const auto offline = session::billing_request(*store, settings, "GET", "/x", std::nullopt);
  // rfind(prefix, 0) returns 0 only when the text starts with the prefix; the rest is the
  // transport's own reason, which is not fixed.
  EXPECT_EQ(offline.error().rfind("Sem conexão: ", 0), 0u) << offline.error();
  auto unreachable = session::exchange_token({"http://127.0.0.1:1", "id", "secret"}, {});
  EXPECT_EQ(unreachable.error().rfind("Falha na autenticação: ", 0), 0u) << unreachable.error();
  EXPECT_EQ(session::failure_status_text(500, "{}"), "Erro 500");
}

}  // namespace
