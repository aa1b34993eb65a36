// The Linux replacements for dlsym and ioctl, called as the patched SDK and
// BTSerial call them.
#if defined(__linux__)
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/timeout_adjustment.hpp"

namespace {

using Lookup = void* (*)(void*, const char*);
using Ioctl = int (*)(int, unsigned long, ...);

// Restores the process-wide values a test moves.
struct KeepProcessValues {
  // Captured when the object is built and stored back on destruction; declared first in each test,
  // it restores the values even when an ASSERT returns early.
  terminal::timeout::SerialRead real = terminal::timeout::real_serial_port_read().load();
  std::uint32_t queue = terminal::timeout::last_in_queue().load();
  ~KeepProcessValues() {
    terminal::timeout::real_serial_port_read().store(real);
    terminal::timeout::last_in_queue().store(queue);
  }
};

TEST(TimeoutHooks, OnlyTheSerialReadLookupIsAnsweredWithTheStretchedRead) {
  KeepProcessValues keep;
  auto lookup = reinterpret_cast<Lookup>(terminal::timeout::interception().lookup_replacement);
  // A library exporting SerialPortRead (and nothing near it).
  void* serial = dlopen(TIMEOUT_FIXTURE_LIB_DIR "/libpatch_near_names.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(serial, nullptr) << dlerror();
  // Cleared so the checks below show that only the exact name records the real read.
  terminal::timeout::real_serial_port_read().store(nullptr);

  EXPECT_EQ(lookup(RTLD_DEFAULT, "getpid"), dlsym(RTLD_DEFAULT, "getpid"));
  EXPECT_EQ(lookup(serial, "dls"), dlsym(serial, "dls"));
  // Names near SerialPortRead are forwarded to dlsym, which finds neither, and nothing is
  // recorded.
  EXPECT_EQ(lookup(serial, "SerialPortReadX"), nullptr);
  EXPECT_EQ(lookup(serial, "SerialPortRea"), nullptr);
  EXPECT_EQ(terminal::timeout::real_serial_port_read().load(), nullptr);

  void* real = dlsym(serial, "SerialPortRead");
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(lookup(serial, "SerialPortRead"),
            reinterpret_cast<void*>(&terminal::stretched_serial_read));
  EXPECT_EQ(reinterpret_cast<void*>(terminal::timeout::real_serial_port_read().load()), real);
  dlclose(serial);
}

TEST(TimeoutHooks, QueueQueriesThatSucceedStoreTheCountOthersLeaveIt) {
  KeepProcessValues keep;
  auto query = reinterpret_cast<Ioctl>(terminal::timeout::interception().queue_replacement);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int port = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(port, &raw), 0);
  // Raw mode delivers the seven bytes without waiting for a line ending.
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(port, TCSANOW, &raw), 0);

  ASSERT_EQ(write(master, "1234567", 7), 7);
  pollfd ready{port, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 30000), 1);
  int count = 0;
  // Up to 3000 tries 10 ms apart, about 30 s, for all seven bytes to show in the queue.
  for (int tries = 0; tries < 3000 && count < 7; ++tries) {  // the line delivers in pieces
    ASSERT_EQ(query(port, FIONREAD, &count), 0);
    if (count < 7) poll(nullptr, 0, 10);
  }
  EXPECT_EQ(count, 7);
  EXPECT_EQ(terminal::timeout::last_in_queue().load(), 7u);

  errno = 0;
  // A failing call returns -1 with its errno and leaves the stored count at 7, as a different
  // request does below.
  EXPECT_EQ(query(-1, FIONREAD, &count), -1);
  EXPECT_EQ(errno, EBADF) << "the real call's error reaches the caller";
  termios settings{};
  EXPECT_EQ(query(port, TCGETS, &settings), 0);
  EXPECT_EQ(terminal::timeout::last_in_queue().load(), 7u);

  close(port);
  close(master);
}

}  // namespace
#endif
