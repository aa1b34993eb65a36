// The serial-port stand-in on a pseudo-terminal of the test's own.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sim_harness.hpp"

namespace {

TEST(BtSerial, ReadWaitsForTheWholeLengthAndLeavesAPartialAnswerQueued) {
  simtest::TempDir tmp;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int keep_slave = open(ptsname(master), O_RDWR | O_NOCTTY);  // no hang-up when we close
  std::filesystem::create_directories(tmp.path() + "/dev");
  std::filesystem::create_symlink(ptsname(master), tmp.path() + "/dev/ttysim0");
  setenv("TARVO_POS_SYSROOT", tmp.path().c_str(), 1);

  simtest::copy_file(std::string(SDK_SIM_DIR) + "/libBTSerial.so", tmp.path() + "/libBTSerial.so");
  void* lib = dlopen((tmp.path() + "/libBTSerial.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto open_port = reinterpret_cast<int (*)(const char*)>(dlsym(lib, "SerialPortOpen"));
  auto read_port = reinterpret_cast<int (*)(unsigned char*, int, int)>(dlsym(lib, "SerialPortRead"));
  auto write_port =
      reinterpret_cast<int (*)(const unsigned char*, int)>(dlsym(lib, "SerialPortWrite"));
  auto close_port = reinterpret_cast<int (*)()>(dlsym(lib, "SerialPortClose"));
  ASSERT_TRUE(open_port && read_port && write_port && close_port);

  // The library is given only a bare port name: names with a directory part, relative or absolute,
  // are refused with -2001, while the bare "ttysim0" opens through the sysroot's dev link to this
  // pty.
  EXPECT_EQ(open_port("../dev/ttysim0"), -2001);
  EXPECT_EQ(open_port("/dev/ttysim0"), -2001);
  unsigned char buffer[40] = {};
  // A read before any port is open fails with -2003 rather than waiting.
  EXPECT_EQ(read_port(buffer, 40, 10), -2003) << "nothing open";
  ASSERT_EQ(open_port("ttysim0"), 0);

  std::string frame;
  for (int i = 0; i < 40; ++i) frame += static_cast<char>('A' + i % 26);
  // Only 12 of the 40 bytes arrive here, so a read of 40 with a 300 ms wait times out with -2004
  // instead of returning them. The 12 stay queued, so the next read returns all 40 once the other
  // 28 come.
  ASSERT_EQ(write(master, frame.data(), 12), 12);
  EXPECT_EQ(read_port(buffer, 40, 300), -2004);
  ASSERT_EQ(write(master, frame.data() + 12, 28), 28);
  ASSERT_EQ(read_port(buffer, 40, 30000), 40);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 40), frame);

  // Bytes go out raw: no newline translation on the line.
  const unsigned char out[] = {'a', '\n', 0xC7, '\r'};
  ASSERT_EQ(write_port(out, 4), 4);
  unsigned char got[4] = {};
  std::size_t have = 0;
  // The pty may deliver the four bytes over several reads, so keep reading until all are in.
  while (have < 4) {
    ssize_t n = read(master, got + have, 4 - have);
    ASSERT_GT(n, 0);
    have += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(std::memcmp(got, out, 4), 0);

  EXPECT_EQ(close_port(), 0);
  // A second close on an already closed port still returns 0.
  EXPECT_EQ(close_port(), 0);
  dlclose(lib);
  // Cleared so that later tests in this process do not inherit this test's sysroot.
  unsetenv("TARVO_POS_SYSROOT");
  close(keep_slave);
  close(master);
}

}  // namespace
