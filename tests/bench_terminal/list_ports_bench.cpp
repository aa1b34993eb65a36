// list_ports on a fixture system root with 64 serial ports (half of them
// bound Bluetooth ports) and 256 stored Bluetooth devices. Prints the median
// and the slowest of the runs.
//
//   bench_list_ports [runs]        (default 200)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/port_discovery.hpp"

namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, so a fixture file at any depth can be written; an empty text
// still leaves an empty file, which is how the /dev entries are made.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Puts n's high and low byte in the last two octets, e.g. n = 300 gives "…:01:2C" in upper case.
// The buffer of 18 holds the 17 characters plus the terminator. The ports' address files use the
// lower-case form and the stored devices' folders the upper-case one, for the same numbers.
std::string address(int n, bool upper) {
  char text[18];
  std::snprintf(text, sizeof text, upper ? "A4:C1:38:0F:%02X:%02X" : "a4:c1:38:0f:%02x:%02x",
                n / 256, n % 256);
  return text;
}

void make_fixture(const fs::path& root) {
  for (int i = 0; i < 64; ++i) {
    // Even indexes give rfcomm0..rfcomm31 and odd ones ttyS0..ttyS31, so 32 of each.
    const bool bluetooth = i % 2 == 0;
    const std::string name = bluetooth ? "rfcomm" + std::to_string(i / 2) : "ttyS" + std::to_string(i / 2);
    const fs::path tty = root / "sys/class/tty" / name;
    if (bluetooth) {
      // Every eighth port is the incoming one; the rest point at stored devices
      // spread over the 256 entries.
      write(tty / "address", i % 16 == 0 ? "00:00:00:00:00:00\n" : address(i * 4, false) + "\n");
    } else {
      fs::create_directories(tty / "device/driver");
    }
    write(root / "dev" / name, "");
  }
  for (int adapter = 0; adapter < 2; ++adapter) {
    // Two adapter folders of 128 devices each, numbered 0..127 and 128..255, so together they hold
    // the devices 0 to 255.
    const fs::path folder = root / "var/lib/bluetooth" / ("00:1A:7D:DA:71:1" + std::to_string(adapter));
    for (int n = 0; n < 128; ++n) {
      const int device = adapter * 128 + n;
      write(folder / address(device, true) / "info",
            "[General]\nName=Terminal " + std::to_string(device) + "\nClass=0x240404\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::string pattern = (fs::temp_directory_path() / "tarvo-bench-ports-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  make_fixture(root);

  const platform::PortSource source{root.string()};
  std::size_t ports = 0;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ports = terminal::list_ports(source, core::Language::English).size();
    const auto end = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  // Sorting lets the median be read at size/2 and the slowest at the back; runs is at least 1, so
  // neither index is out of range.
  std::sort(ms.begin(), ms.end());
  std::printf("list_ports: %zu ports, 256 stored devices, %d runs: median %.3f ms, max %.3f ms "
              "(target <= 5 ms)\n",
              ports, runs, ms[ms.size() / 2], ms.back());
  fs::remove_all(root);
  return 0;
}
