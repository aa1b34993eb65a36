// plugpag.log lines: appended whole, never truncated, failures ignored.
#include <gtest/gtest.h>

#include "terminal/sdk_log.hpp"
#include "timeout_fresh_process.hpp"

namespace {

using namespace timeout_test;

TEST(SdkLog, AppendsWholeLinesAndIgnoresAnUnwritablePath) {
  TempDir dir;
  const fs::path log = dir.path() / "plugpag.log";
  {
    std::ofstream earlier(log, std::ios::binary);
    earlier << "kept\n";
  }
  terminal::append_log_line(log, "serial: cancelado no app após 1000 ms — ok");
  terminal::append_log_line(log, "");
  EXPECT_EQ(read_lines(log),
            (std::vector<std::string>{"kept", "serial: cancelado no app após 1000 ms — ok", ""}));

  const fs::path nowhere = dir.path() / "missing-folder" / "plugpag.log";
  terminal::append_log_line(nowhere, "dropped");
  terminal::append_log_line(dir.path(), "a folder, not a file");
  EXPECT_FALSE(fs::exists(nowhere));
}

}  // namespace
