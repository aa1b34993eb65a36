#pragma once
// A fixture system root that makes the simulated terminal look like a paired
// Bluetooth serial port to the program's ordinary port discovery:
//
//   ROOT/dev/<port>                         -> the pseudo-terminal's /dev/pts/N
//   ROOT/sys/class/tty/<port>               -> ../../devices/virtual/tty/<port>
//   ROOT/sys/devices/virtual/tty/<port>/    address (lower case, as the kernel
//                                           prints it), channel, dev, uevent
//   ROOT/var/lib/bluetooth/<ADAPTER>/<ADDRESS>/info   "[General]\nName=...\n"
//
// Only what it created is removed again, newest first.
#include <string>
#include <vector>

namespace termsim {

struct FixtureSpec {
  std::string root;
  std::string port = "rfcomm0";
  std::string slave_path;  // /dev/pts/N
  std::string address = "A4:C1:38:0F:22:7B";
  std::string adapter = "00:1A:7D:DA:71:13";
  std::string device_name = "Moderninha Pro";
};

class SysrootFixture {
 public:
  // Fails (answers false with `error` set) when an entry already exists.
  bool create(const FixtureSpec& wanted, std::string& error);
  void remove();  // safe to call more than once

 private:
  bool make_dirs(const std::string& path, std::string& error);
  bool make_file(const std::string& path, const std::string& text, std::string& error);
  bool make_link(const std::string& path, const std::string& target, std::string& error);

  std::vector<std::string> created_;  // in creation order
};

}  // namespace termsim
