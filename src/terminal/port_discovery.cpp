/*
 * Lists the system's serial ports and labels each one for the terminal picker. describe_port asks
 * the platform layer whether a port belongs to a paired Bluetooth device. It then appends that
 * device's name or address, an incoming-port text or a plain serial-port text to the port name.
 * list_ports describes every enumerated port and puts device ports first.
 */
#include "terminal/port_discovery.hpp"

#include <algorithm>

#include "terminal/terminal_texts.hpp"
#include "terminal/text_decoding.hpp"

namespace terminal {
namespace {

// list_ports looks for this separator to tell device labels apart, so it must differ from
// kOtherSeparator.
constexpr std::string_view kDeviceSeparator = " \xE2\x80\x94 ";  // space, em dash, space
constexpr std::string_view kOtherSeparator = " \xC2\xB7 ";       // space, middle dot, space

}  // namespace

base::Json PortRecord::to_json() const {
  return base::Json{{"name", name},
                    {"label", label},
                    {"device", device ? base::Json(*device) : base::Json(nullptr)}};
}

std::string clean_device_name(const std::string& raw) {
  std::string text = utf8_with_replacement(raw);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return trim_unicode_space(text);
}

BluetoothDevice bluetooth_device_for_port(const platform::PortSource& source,
                                          const std::string& port_name) {
  const platform::BluetoothPortInfo info = platform::bluetooth_port_info(source, port_name);
  switch (info.kind) {
    case platform::BluetoothPortInfo::Kind::NotFound: return PortNotFound{};
    case platform::BluetoothPortInfo::Kind::Incoming: return IncomingPort{};
    case platform::BluetoothPortInfo::Kind::Device: break;
  }
  if (info.raw_name) {
    std::string name = clean_device_name(*info.raw_name);
    // A name that is empty after cleaning falls back to the device's address.
    if (!name.empty()) return name;
  }
  return info.address;
}

PortRecord describe_port(const platform::PortSource& source, const std::string& port_name) {
  return describe_port(source, port_name, core::shell_language());
}

PortRecord describe_port(const platform::PortSource& source, const std::string& port_name,
                         core::Language language) {
  const auto text = [language](const core::Text& pair) {
    return texts::in_language(pair, language);
  };
  // The label starts as the bare port name, so "COM5" with a named device becomes "COM5 — name"
  // followed by the device suffix.
  PortRecord record{port_name, port_name, std::nullopt};
  const BluetoothDevice device = bluetooth_device_for_port(source, port_name);
  if (const auto* name = std::get_if<std::string>(&device)) {
    record.label.append(kDeviceSeparator).append(*name).append(text(texts::kDeviceSuffix));
    record.device = *name;
  } else if (std::holds_alternative<IncomingPort>(device)) {
    record.label.append(kOtherSeparator).append(text(texts::kIncomingPort));
  } else {
    record.label.append(kOtherSeparator).append(text(texts::kSerialPort));
  }
  return record;
}

std::vector<PortRecord> list_ports(const platform::PortSource& source, core::Language language) {
  std::vector<PortRecord> records;
  auto names = platform::serial_port_names(source);
  if (!names) return records;
  for (const std::string& name : *names) records.push_back(describe_port(source, name, language));
  const auto is_device = [](const PortRecord& r) {
    return r.label.find(kDeviceSeparator) != std::string::npos;
  };
  // Device ports come first. Within each group ports are ordered by the bytes of their names, and
  // the stable sort keeps equal names in enumeration order.
  std::stable_sort(records.begin(), records.end(), [&](const PortRecord& a, const PortRecord& b) {
    const bool da = is_device(a), db = is_device(b);
    if (da != db) return da;
    return a.name < b.name;  // bytewise: COM10 before COM3
  });
  return records;
}

std::vector<PortRecord> list_ports() {
  return list_ports(platform::default_port_source(), core::shell_language());
}

}  // namespace terminal
