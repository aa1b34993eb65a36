// Serial-port stand-in library. While it waits for data it asks the system for
// the input-queue size (ioctl FIONREAD on POSIX, ClearCommError on Windows)
// with an ordinary call, once per poll step.
#include "btserial.hpp"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "sdk_export.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {
using Clock = std::chrono::steady_clock;
// Each poll sleeps at most this long, so SerialPortRead notices queued bytes within about 20 ms;
// wait_step trims the last sleep to the time left.
constexpr auto kPollStep = std::chrono::milliseconds(20);

// Port names are plain device names (rfcomm0, pts/3, COM5): letters, digits,
// '_' and '-', with '/' allowed between non-empty parts on POSIX. Anything
// else could point the open outside the device folder.
bool valid_port_name(const char* name) {
  if (!name || !*name) return false;
  std::size_t n = std::strlen(name);
  if (n > 64) return false;
  // Starting from '/' means a leading '/' is refused like a doubled one, and the final check
  // refuses a trailing one: "pts/3" passes, while "/dev", "a//b", "a/" and ".." (since '.' is not
  // plain) fail.
  char previous = '/';
  for (std::size_t i = 0; i < n; ++i) {
    char c = name[i];
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-';
#ifdef _WIN32
    // Windows names get no '/' at all.
    if (!plain) return false;
#else
    if (!plain && !(c == '/' && previous != '/')) return false;
#endif
    previous = c;
  }
  return previous != '/';
}

// Sleeps one poll step, or only what remains before the deadline if that is less.
void wait_step(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  std::this_thread::sleep_for(left < kPollStep ? left : kPollStep);
}

#ifdef _WIN32
HANDLE g_port = INVALID_HANDLE_VALUE;

int open_port(const char* name) {
  std::string path = std::string("\\\\.\\") + name;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return btserial::kSerialNotFound;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;  // ReadFile answers with what is queued
  timeouts.WriteTotalTimeoutConstant = 5000;
  if (GetCommState(h, &dcb)) {
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    SetCommState(h, &dcb);  // a virtual port may refuse; the line still works
  }
  if (!SetCommTimeouts(h, &timeouts)) {
    CloseHandle(h);
    return btserial::kSerialIoError;
  }
  // Dropping both queues here keeps bytes from an earlier session from being read as answers.
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  g_port = h;
  return 0;
}

// Reports how many bytes wait in the input queue; ClearCommError also clears any line error that
// would otherwise stop further I/O.
int queued_bytes(long& count) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(g_port, &errors, &status)) return btserial::kSerialIoError;
  count = static_cast<long>(status.cbInQue);
  return 0;
}

int read_queued(unsigned char* buffer, int length) {
  int done = 0;
  while (done < length) {
    DWORD got = 0;
    if (!ReadFile(g_port, buffer + done, static_cast<DWORD>(length - done), &got, nullptr))
      return btserial::kSerialIoError;
    // A read that returns nothing although the queue size said enough was waiting is an error, not
    // a reason to retry.
    if (got == 0) return btserial::kSerialIoError;
    done += static_cast<int>(got);
  }
  return done;
}

int write_all(const unsigned char* buffer, int length) {
  DWORD written = 0;
  if (!WriteFile(g_port, buffer, static_cast<DWORD>(length), &written, nullptr))
    return btserial::kSerialIoError;
  return static_cast<int>(written);
}

bool port_open() { return g_port != INVALID_HANDLE_VALUE; }
void purge_port() { PurgeComm(g_port, PURGE_RXCLEAR | PURGE_TXCLEAR); }
void close_port() {
  CloseHandle(g_port);
  g_port = INVALID_HANDLE_VALUE;
}
#else
// -1 means no port is open; one port per process, shared by every exported call.
int g_fd = -1;

// <root>/dev/<name>, where the root is TARVO_POS_SYSROOT (default "/").
std::string device_path(const char* name) {
  // Lets tests point at a made-up device tree: TARVO_POS_SYSROOT=/tmp/x with "pts/3" opens
  // /tmp/x/dev/pts/3, and an unset or empty variable means /dev/pts/3.
  const char* root = std::getenv("TARVO_POS_SYSROOT");
  std::string path = (root && *root) ? root : "/";
  if (path.back() != '/') path += '/';
  return path + "dev/" + name;
}

int open_port(const char* name) {
  // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps open
  // and read from blocking.
  int fd = ::open(device_path(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return btserial::kSerialNotFound;
  termios tio{};
  // Anything that opens but is not a terminal counts as not found.
  if (!isatty(fd) || tcgetattr(fd, &tio) != 0) {
    ::close(fd);
    return btserial::kSerialNotFound;
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tio.c_cflag |= CLOCAL | CREAD;
  // With VMIN and VTIME at 0, read returns at once with whatever is queued.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    ::close(fd);
    return btserial::kSerialIoError;
  }
  tcflush(fd, TCIOFLUSH);
  g_fd = fd;
  return 0;
}

int queued_bytes(long& count) {
  int n = 0;
  if (ioctl(g_fd, FIONREAD, &n) != 0) return btserial::kSerialIoError;
  count = n;
  return 0;
}

int read_queued(unsigned char* buffer, int length) {
  int done = 0;
  while (done < length) {
    ssize_t got = ::read(g_fd, buffer + done, static_cast<size_t>(length - done));
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes, or any failure other than EINTR (EAGAIN included), ends the read with an I/O
    // error.
    if (got <= 0) return btserial::kSerialIoError;
    done += static_cast<int>(got);
  }
  return done;
}

int write_all(const unsigned char* buffer, int length) {
  int done = 0;
  while (done < length) {
    ssize_t put = ::write(g_fd, buffer + done, static_cast<size_t>(length - done));
    if (put > 0) {
      done += static_cast<int>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // When the output queue is full, waits up to 5 s for room and retries; a poll that times out
    // or fails ends with an I/O error.
    if (put < 0 && errno == EAGAIN) {
      pollfd p{g_fd, POLLOUT, 0};
      if (poll(&p, 1, 5000) > 0) continue;
    }
    return btserial::kSerialIoError;
  }
  return done;
}

bool port_open() { return g_fd >= 0; }
void purge_port() { tcflush(g_fd, TCIOFLUSH); }
void close_port() {
  ::close(g_fd);
  g_fd = -1;
}
#endif
}  // namespace

TARVO_SIM_EXPORT int SerialPortOpen(const char* port) {
  // Opening again closes the current port first, even when the new name is then refused.
  if (port_open()) close_port();
  if (!valid_port_name(port)) return btserial::kSerialNotFound;
  return open_port(port);
}

TARVO_SIM_EXPORT int SerialPortWrite(const unsigned char* buffer, int length) {
  if (!port_open()) return btserial::kSerialNotOpen;
  // A length of 0 writes nothing and answers 0.
  if (!buffer || length < 0) return btserial::kSerialIoError;
  return write_all(buffer, length);
}

TARVO_SIM_EXPORT int SerialPortRead(unsigned char* buffer, int length, int timeout_ms) {
  if (!port_open()) return btserial::kSerialNotOpen;
  if (!buffer || length <= 0) return btserial::kSerialIoError;
  // A zero or negative time-out still checks the queue once before answering kSerialTimeout.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    long queued = 0;
    if (int rc = queued_bytes(queued); rc != 0) return rc;
    // Nothing is consumed until the whole length is queued: with length 8 and 5 bytes queued at
    // the deadline, the answer is kSerialTimeout and those 5 bytes stay for the next call.
    if (queued >= length) return read_queued(buffer, length);
    if (Clock::now() >= deadline) return btserial::kSerialTimeout;
    wait_step(deadline);
  }
}

TARVO_SIM_EXPORT int SerialPortPurge() {
  if (!port_open()) return btserial::kSerialNotOpen;
  purge_port();
  return 0;
}

// Answers 0 whether or not a port was open.
TARVO_SIM_EXPORT int SerialPortClose() {
  if (port_open()) close_port();
  return 0;
}
