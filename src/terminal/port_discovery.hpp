#pragma once
// The serial ports for the terminal picker, each named after the paired
// Bluetooth device behind it when there is one.
//
//   list_ports ─► serial_port_names ─► describe_port each
//                                        └─ bluetooth_device_for_port
//              ─► stable sort: device labels first, then by name bytes
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "core/texts.hpp"
#include "platform/serial_ports.hpp"

namespace terminal {

struct PortRecord {
  std::string name;
  std::string label;
  std::optional<std::string> device;

  base::Json to_json() const;  // name, label, device (null when absent)
};

struct IncomingPort {};
struct PortNotFound {};
// A device text (its name, or its address when no name is recorded), the
// computer's own incoming port, or no Bluetooth device at all.
using BluetoothDevice = std::variant<std::string, IncomingPort, PortNotFound>;

BluetoothDevice bluetooth_device_for_port(const platform::PortSource& source,
                                          const std::string& port_name);
// Labels in the shell's language, or in the one given.
PortRecord describe_port(const platform::PortSource& source, const std::string& port_name);
PortRecord describe_port(const platform::PortSource& source, const std::string& port_name,
                         core::Language language);

// Never fails: an enumeration failure gives an empty list.
std::vector<PortRecord> list_ports(const platform::PortSource& source, core::Language language);
std::vector<PortRecord> list_ports();  // the running system, the shell's language

// A recorded device name's bytes: UTF-8 with U+FFFD for invalid sequences,
// trailing NULs removed, trimmed.
std::string clean_device_name(const std::string& raw);

}  // namespace terminal
