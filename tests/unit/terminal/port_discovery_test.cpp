// Port discovery on fixture system roots shaped like sysfs, /dev and BlueZ's
// stored devices.
#include <gtest/gtest.h>

#include <fstream>

#include "terminal/port_discovery.hpp"
#include "terminal_test_support.hpp"

namespace terminal {
namespace {

using core::Language;
using terminal_test::TempDir;
namespace fs = std::filesystem;

// Builds a throwaway system root holding the paths port discovery reads: sys/class/tty entries,
// dev nodes and var/lib/bluetooth info files. source() hands the root's path to list_ports and
// bluetooth_device_for_port.
class PortTree {
 public:
  platform::PortSource source() const { return {dir_.path().string()}; }
  const fs::path& root() const { return dir_.path(); }

  // A tty with a driver and a device node.
  void serial(const std::string& name) {
    // A device/driver directory plus a node under dev is what lets a plain tty be listed, as the
    // skip test below shows.
    fs::create_directories(root() / "sys/class/tty" / name / "device/driver");
    touch(root() / "dev" / name);
  }
  // A bound rfcomm-like port; no address file when `address` is empty.
  void bluetooth(const std::string& name, const std::string& address) {
    // Unlike serial(), no device/driver directory is made; the optional address file holds the
    // remote address followed by a newline.
    fs::create_directories(root() / "sys/class/tty" / name);
    if (!address.empty()) write(root() / "sys/class/tty" / name / "address", address + "\n");
    touch(root() / "dev" / name);
  }
  void stored_device(const std::string& adapter, const std::string& address,
                     const std::string& info) {
    // The tests write stored addresses in upper case, while sysfs addresses may be lower case; the
    // lookup still matches them, as the rfcomm4 case shows.
    write(root() / "var/lib/bluetooth" / adapter / address / "info", info);
  }
  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Binary mode lets embedded NULs and bytes that are not UTF-8 reach the file unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static void touch(const fs::path& path) { write(path, ""); }

 private:
  TempDir dir_;
};

// Serializes the whole list so a test can compare order and every member at once.
std::string dump(const std::vector<PortRecord>& ports) {
  base::Json json = base::Json::array();
  for (const auto& port : ports) json.push_back(port.to_json());
  return json.dump();
}

// Ports that resolve to a stored Bluetooth device come first. The rest sort by plain byte
// comparison, so "COM10" precedes "COM3" because '1' < '3'. The stored Name fills the device
// label, while a plain serial port has a null device.
TEST(ListPorts, SortsDevicesFirstThenNamesBytewise) {
  // The same shape with Windows-style and Linux-style names.
  struct Case {
    std::string device, plain_a, plain_b;
  };
  for (const Case& c : {Case{"COM4", "COM3", "COM10"}, Case{"rfcomm0", "ttyS3", "ttyS10"}}) {
    PortTree tree;
    tree.serial(c.plain_a);
    tree.bluetooth(c.device, "a4:c1:38:0f:22:7b");
    tree.serial(c.plain_b);
    tree.stored_device("00:1A:7D:DA:71:13", "A4:C1:38:0F:22:7B",
                       "[General]\nName=Moderninha Pro\nClass=0x000000\n");
    const auto ports = list_ports(tree.source(), Language::English);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].name, c.device);
    EXPECT_EQ(ports[1].name, c.plain_b);  // "...10" before "...3"
    EXPECT_EQ(ports[2].name, c.plain_a);
    EXPECT_EQ(ports[0].to_json().dump(),
              base::Json({{"name", c.device},
                          {"label", c.device + " — Moderninha Pro (Bluetooth)"},
                          {"device", "Moderninha Pro"}})
                  .dump());
    EXPECT_EQ(ports[2].label, c.plain_a + " · serial port");
    EXPECT_TRUE(ports[2].to_json()["device"].is_null());
  }
}

// The expected order is remote Bluetooth ports, then incoming ones, then serial ports. A remote
// port is named by its stored Name, or else by its address lower-cased without colons. Name is
// read only from the [General] section, stops at a NUL and is trimmed. An invalid byte becomes
// U+FFFD, and a blank Name falls back to the address, as rfcomm5 shows.
TEST(ListPorts, LabelsEveryKindInBothLanguages) {
  PortTree tree;
  tree.serial("ttyS0");
  tree.bluetooth("rfcomm0", "00:00:00:00:00:00");  // the computer's own incoming port
  tree.bluetooth("rfcomm1", "");                     // no remote address: incoming too
  tree.bluetooth("rfcomm2", "A4:C1:38:0F:22:7B");    // paired, nothing stored: the address
  tree.bluetooth("rfcomm3", "11:22:33:44:55:66");
  tree.stored_device("00:1A:7D:DA:71:13", "11:22:33:44:55:66",
                     std::string("[General]\nName=Minizinha \0\0\n", 28));
  tree.bluetooth("rfcomm4", "77:88:99:aa:bb:cc");
  tree.stored_device("00:1A:7D:DA:71:13", "77:88:99:AA:BB:CC", "[General]\nName=Caixa \xFF 2\n");
  tree.bluetooth("rfcomm5", "01:02:03:04:05:06");
  tree.stored_device("00:1A:7D:DA:71:13", "01:02:03:04:05:06",
                     "[LinkKey]\nName=not this one\n[General]\nName=  \n");

  EXPECT_EQ(dump(list_ports(tree.source(), Language::English)),
            base::Json::parse(R"j([
      {"name":"rfcomm2","label":"rfcomm2 — a4c1380f227b (Bluetooth)","device":"a4c1380f227b"},
      {"name":"rfcomm3","label":"rfcomm3 — Minizinha (Bluetooth)","device":"Minizinha"},
      {"name":"rfcomm4","label":"rfcomm4 — Caixa \uFFFD 2 (Bluetooth)","device":"Caixa \uFFFD 2"},
      {"name":"rfcomm5","label":"rfcomm5 — 010203040506 (Bluetooth)","device":"010203040506"},
      {"name":"rfcomm0","label":"rfcomm0 · Bluetooth incoming (not a device)","device":null},
      {"name":"rfcomm1","label":"rfcomm1 · Bluetooth incoming (not a device)","device":null},
      {"name":"ttyS0","label":"ttyS0 · serial port","device":null}])j")
                .dump());

  // Portuguese changes only the fixed words, and the order matches the English list, so the same
  // indexes pick the same ports.
  const auto pt = list_ports(tree.source(), Language::Portuguese);
  EXPECT_EQ(pt[0].label, "rfcomm2 — a4c1380f227b (Bluetooth)");
  EXPECT_EQ(pt[4].label, "rfcomm0 · entrada Bluetooth (não é aparelho)");
  EXPECT_EQ(pt[6].label, "ttyS0 · porta serial");
}

// A plain tty needs both a device/driver directory and a dev node. Missing sysfs, or an empty tty
// class, gives an empty list rather than an error.
TEST(ListPorts, SkipsWhatIsNotAUsableSerialPort) {
  PortTree tree;
  fs::create_directories(tree.root() / "sys/class/tty/tty0");  // no driver: a virtual console
  PortTree::touch(tree.root() / "dev/tty0");
  fs::create_directories(tree.root() / "sys/class/tty/ttyS4/device/driver");  // no device node
  tree.serial("ttyUSB0");
  EXPECT_EQ(dump(list_ports(tree.source(), Language::English)),
            R"([{"name":"ttyUSB0","label":"ttyUSB0 · serial port","device":null}])");

  PortTree empty;
  EXPECT_EQ(dump(list_ports(empty.source(), Language::English)), "[]");  // no sysfs at all
  fs::create_directories(empty.root() / "sys/class/tty");
  EXPECT_EQ(dump(list_ports(empty.source(), Language::English)), "[]");
}

// Empty names, dot entries and names containing a separator all give PortNotFound, even when they
// would lead back to rfcomm0. Only the bare name resolves, to the address lower-cased without
// colons.
TEST(BluetoothDevice, NeverLeavesTheRoot) {
  PortTree tree;
  tree.bluetooth("rfcomm0", "A4:C1:38:0F:22:7B");
  for (const char* name : {"", ".", "..", "../rfcomm0", "rfcomm0/../rfcomm0"}) {
    EXPECT_TRUE(std::holds_alternative<PortNotFound>(bluetooth_device_for_port(tree.source(), name)))
        << name;
  }
  EXPECT_EQ(std::get<std::string>(bluetooth_device_for_port(tree.source(), "rfcomm0")),
            "a4c1380f227b");
}

}  // namespace
}  // namespace terminal
