#pragma once
// What the journal tests share: a temporary folder, entries to write, and
// another process holding the database the way a backup tool or a second
// program would.
//
// Single-threaded; header only.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/texts.hpp"
#include "journal/sale_journal.hpp"
#include "old_journal_file.hpp"

namespace journal::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-journal-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline Entry sale(const std::string& charge, std::int64_t amount = 1990) {
  Entry e;
  e.kind = Kind::Sale;
  e.charge_id = charge;
  e.org_id = "org_demo";
  e.mode = "dev";
  e.amount = amount;
  e.user_reference = "PEDIDO-" + charge;
  e.method = "credit";
  e.installments = 1;
  return e;
}

inline Entry refund(const std::string& charge, const std::string& sale_code) {
  Entry e;
  e.kind = Kind::Refund;
  e.charge_id = charge;
  e.org_id = "org_demo";
  e.mode = "dev";
  e.sale_code = sale_code;
  return e;
}

using old_file::dumps;

// File names in `dir`, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& item : fs::directory_iterator(dir)) out.push_back(item.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The text of a problem up to its "{}" (the part that names the kind of trouble).
inline std::string lead_of(const core::Text& text) {
  const std::string full = core::tr(text);
  return full.substr(0, full.find("{}"));
}

// Another process that opens the database, runs `sql` and holds what it
// took until release() (or the end of the test).
class OtherProcess {
 public:
  OtherProcess(const fs::path& database, const std::string& sql) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      sqlite3* db = nullptr;
      const bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
      const char said = ok ? 'y' : 'n';
      (void)!::write(ready[1], &said, 1);
      char byte;
      (void)!::read(hold[0], &byte, 1);  // until the test closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char said = 0;
    ok_ = ::read(ready[0], &said, 1) == 1 && said == 'y';
    ::close(ready[0]);
  }
  ~OtherProcess() { release(); }
  bool ok() const { return ok_; }
  void release() {
    if (hold_ < 0) return;
    ::close(hold_);
    hold_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ok_ = false;
};

}  // namespace journal::test
