#pragma once
// The machine's serial ports and the paired Bluetooth devices behind them.
//
// Linux reads one system root:
//   <root>/sys/class/tty/<name>           ports with device/driver, rfcomm* and
//                                         others with an address (bound Bluetooth)
//   <root>/dev/<name>                     must exist
//   <root>/sys/class/tty/rfcommN/address  remote address (all zeros: incoming)
//   <root>/var/lib/bluetooth/<adapter>/<AA:BB:CC:DD:EE:FF>/info   [General] Name=
// Windows reads the registry below one root key:
//   HARDWARE\DEVICEMAP\SERIALCOMM                          the port names
//   SYSTEM\CurrentControlSet\Enum\BTHENUM\*\*\Device Parameters   PortName
//   SYSTEM\CurrentControlSet\Services\BTHPORT\Parameters\Devices\<address>   Name
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform {

// Where the port facts are read from. Linux: a folder, "/" for the running
// system. Windows: a registry key written as "HKLM" (the running system) or
// "HKCU\Some\Key" (a fixture).
struct PortSource {
  std::string root;
};

// Linux: TARVO_POS_SYSROOT when set and not empty, else "/". Windows: "HKLM".
PortSource default_port_source();

// The names of the serial ports, as the system spells them (COM5, rfcomm0).
base::Result<std::vector<std::string>> serial_port_names(const PortSource& source);

struct BluetoothPortInfo {
  enum class Kind { NotFound, Incoming, Device };
  Kind kind = Kind::NotFound;
  std::string address;                  // Device: 12 lower-case hex digits
  std::optional<std::string> raw_name;  // Device: the recorded name's bytes, if any
};

// The paired device behind a port. Missing or odd entries are skipped.
BluetoothPortInfo bluetooth_port_info(const PortSource& source, const std::string& port_name);

}  // namespace platform
