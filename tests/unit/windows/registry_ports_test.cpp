// The registry walk behind the terminal picker, on keys this test writes into
// the Wine prefix: Bluetooth instances under HKLM's BTHENUM with their
// PortName, device names under BTHPORT, and the serial-port list.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_ports.hpp"
#include "terminal/port_discovery.hpp"
#include "win_test_support.hpp"

namespace {

using namespace wintest;

const std::wstring kBthEnum = L"SYSTEM\\CurrentControlSet\\Enum\\BTHENUM\\";
const std::wstring kBthDevices = L"SYSTEM\\CurrentControlSet\\Services\\BTHPORT\\Parameters\\Devices\\";
const std::wstring kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Service keys of our own, so that the test deletes only what it wrote.
const std::wstring kSerialService = L"{00001101-0000-1000-8000-00805f9b34fb}_TARVOTEST&0001";
const std::wstring kOtherService = L"{00001101-0000-1000-8000-00805f9b34fb}_TARVOTEST&0002";

// A Bluetooth serial port instance under `root`\`prefix`.
void add_instance(ScratchKeys& keys, HKEY root, const std::wstring& prefix,
                  const std::wstring& service, const std::wstring& instance,
                  const std::wstring& port_name) {
  keys.set_string(root, prefix + kBthEnum + service + L"\\" + instance + L"\\Device Parameters",
                  L"PortName", port_name);
}

void add_device_name(ScratchKeys& keys, HKEY root, const std::wstring& prefix,
                     const std::wstring& address, const std::string& bytes) {
  keys.own(root, prefix + kBthDevices + address);
  keys.set_binary(root, prefix + kBthDevices + address, L"Name", bytes);
}

// The paired devices and ports every case below reads.
void write_bluetooth_fixture(ScratchKeys& keys, HKEY root, const std::wstring& prefix) {
  keys.own(root, prefix + kBthEnum + kSerialService);
  keys.own(root, prefix + kBthEnum + kOtherService);
  // A paired terminal whose recorded name ends in a space and a NUL.
  add_instance(keys, root, prefix, kSerialService, L"8&1a2b3c4d&0&00117F0A1B2C_C00000000", L"COM41");
  add_device_name(keys, root, prefix, L"00117f0a1b2c", std::string("Moderninha Pro \0", 16));
  // A paired device without a BTHPORT entry.
  add_instance(keys, root, prefix, kSerialService, L"8&1a2b3c4d&0&A4C1380F227B_C00000000", L"COM42");
  // The computer's own incoming port.
  add_instance(keys, root, prefix, kOtherService, L"7&2b3c4d5e&0&000000000000_00000002", L"COM43");
  // PortName spelled in another case than the port.
  add_instance(keys, root, prefix, kOtherService, L"8&3c4d5e6f&0&001A7DDA7113_C00000000", L"com45");
  // A recorded name of blanks and NULs only.
  add_instance(keys, root, prefix, kOtherService, L"8&4d5e6f70&0&5C0272AABBCC_C00000000", L"COM46");
  add_device_name(keys, root, prefix, L"5c0272aabbcc", std::string("  \0\0", 4));
  // A name that is not valid UTF-8.
  add_instance(keys, root, prefix, kOtherService, L"8&5e6f7081&0&0CB2B709F1E2_C00000000", L"COM47");
  add_device_name(keys, root, prefix, L"0cb2b709f1e2", std::string("Minizinha\xE9\0", 11));
  // A PortName that is not text: skipped.
  const std::wstring utf16 = L"COM48";
  keys.set_binary(root,
                  prefix + kBthEnum + kOtherService +
                      L"\\8&6f708192&0&00A0C6123456_C00000000\\Device Parameters",
                  L"PortName",
                  std::string(reinterpret_cast<const char*>(utf16.c_str()),
                              (utf16.size() + 1) * sizeof(wchar_t)));
}

struct WalkCase {
  const char* title;
  const char* port;
  const char* label;
  std::optional<std::string> device;
};

const WalkCase kWalkCases[] = {
    {"NamedDevice", "COM41", "COM41 — Moderninha Pro (Bluetooth)", "Moderninha Pro"},
    {"NoBthportEntry", "COM42", "COM42 — a4c1380f227b (Bluetooth)", "a4c1380f227b"},
    {"IncomingPort", "COM43", "COM43 · Bluetooth incoming (not a device)", std::nullopt},
    {"NotUnderBthenum", "COM44", "COM44 · serial port", std::nullopt},
    {"PortNameInOtherCase", "COM45", "COM45 · serial port", std::nullopt},
    {"BlankName", "COM46", "COM46 — 5c0272aabbcc (Bluetooth)", "5c0272aabbcc"},
    {"InvalidUtf8Name", "COM47", "COM47 — Minizinha\xEF\xBF\xBD (Bluetooth)",
     "Minizinha\xEF\xBF\xBD"},
    {"PortNameNotText", "COM48", "COM48 · serial port", std::nullopt},
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.title; }

class BluetoothWalk : public testing::TestWithParam<WalkCase> {
 protected:
  ScratchKeys keys;
};

TEST_P(BluetoothWalk, DescribesThePortFromTheMachineRegistry) {
  write_bluetooth_fixture(keys, HKEY_LOCAL_MACHINE, L"");
  const WalkCase& c = GetParam();
  const terminal::PortRecord record =
      terminal::describe_port(platform::PortSource{"HKLM"}, c.port, core::Language::English);
  EXPECT_EQ(record.name, c.port);
  EXPECT_EQ(record.label, c.label);
  EXPECT_EQ(record.device, c.device);
}

INSTANTIATE_TEST_SUITE_P(Cases, BluetoothWalk, testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.title); });

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// The COM ports the test script mapped to pseudo-terminals appear in
// SERIALCOMM; the one a paired device owns comes first, the rest by name bytes.
TEST(SerialPorts, MappedPortsAreListedWithTheDevicePortFirst) {
  const std::vector<std::string> mapped = split(required_env("TARVO_WIN_TEST_COM_PORTS"));
  ASSERT_GE(mapped.size(), 2u);
  auto names = platform::serial_port_names(platform::PortSource{"HKLM"});
  ASSERT_TRUE(names.has_value()) << names.error();
  for (const std::string& port : mapped) {
    EXPECT_NE(std::find(names->begin(), names->end(), port), names->end()) << port;
  }

  ScratchKeys keys;
  keys.own(HKEY_LOCAL_MACHINE, kBthEnum + kSerialService);
  keys.own(HKEY_LOCAL_MACHINE, kBthDevices + L"00117f0a1b2c");
  const std::wstring device_port(mapped.back().begin(), mapped.back().end());
  add_instance(keys, HKEY_LOCAL_MACHINE, L"", kSerialService,
               L"8&1a2b3c4d&0&00117F0A1B2C_C00000000", device_port);
  keys.set_binary(HKEY_LOCAL_MACHINE, kBthDevices + L"00117f0a1b2c", L"Name",
                  std::string("Moderninha Pro\0", 15));

  const auto records =
      terminal::list_ports(platform::PortSource{"HKLM"}, core::Language::English);
  ASSERT_EQ(records.size(), names->size());
  EXPECT_EQ(records.front().name, mapped.back());
  EXPECT_EQ(records.front().label, mapped.back() + " — Moderninha Pro (Bluetooth)");
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].device, std::nullopt) << records[i].name;
    if (i > 1) EXPECT_LT(records[i - 1].name, records[i].name);
  }
}

// A scratch root under HKCU stands for the machine, so the whole port list is
// the test's own.
struct ListCase {
  const char* title;
  std::vector<std::pair<std::wstring, std::wstring>> serialcomm;  // value name, port
  bool serialcomm_key;
  std::vector<std::string> order;
};

const ListCase kListCases[] = {
    {"DevicesFirstThenByNameBytes",
     {{L"\\Device\\Serial2", L"COM3"},
      {L"\\Device\\Serial9", L"COM10"},
      {L"\\Device\\BthModem0", L"COM41"},
      {L"\\Device\\BthModem1", L"COM43"},
      {L"\\Device\\Serial1", L"COM4"}},
     true,
     {"COM41", "COM10", "COM3", "COM4", "COM43"}},
    {"NoPorts", {}, true, {}},
    {"NoSerialcommKey", {}, false, {}},
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.title; }

class PortList : public testing::TestWithParam<ListCase> {};

TEST_P(PortList, SortsTheScratchMachinesPorts) {
  const ListCase& c = GetParam();
  const std::wstring prefix = L"Software\\TarvoWindowsTests\\Machine\\";
  ScratchKeys keys;
  keys.own(HKEY_CURRENT_USER, L"Software\\TarvoWindowsTests");
  write_bluetooth_fixture(keys, HKEY_CURRENT_USER, prefix);
  if (c.serialcomm_key) keys.create(HKEY_CURRENT_USER, prefix + kSerialComm);
  for (const auto& [value, port] : c.serialcomm) {
    keys.set_string(HKEY_CURRENT_USER, prefix + kSerialComm, value.c_str(), port);
  }

  const platform::PortSource source{"HKCU\\Software\\TarvoWindowsTests\\Machine"};
  std::vector<std::string> order;
  for (const auto& record : terminal::list_ports(source, core::Language::English)) {
    order.push_back(record.name);
  }
  EXPECT_EQ(order, c.order);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortList, testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
