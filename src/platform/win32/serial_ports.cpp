/*
 * Reads serial port names, and the Bluetooth device behind a port, from the registry below the
 * root in PortSource. split_root turns that root into a predefined key and a path prefix, and
 * open_below opens every path through it, so the same reads can run against a fixture key under
 * HKCU. serial_port_names lists the text values of SERIALCOMM. bluetooth_port_info walks the
 * BTHENUM instances for the one whose PortName matches, takes the address from the instance name,
 * and reads the device's recorded name by that address.
 */
#include "platform/serial_ports.hpp"

#include <windows.h>

#include <cstring>

namespace platform {
namespace {

constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const wchar_t* kBthEnum = L"SYSTEM\\CurrentControlSet\\Enum\\BTHENUM";
constexpr const wchar_t* kBthDevices =
    L"SYSTEM\\CurrentControlSet\\Services\\BTHPORT\\Parameters\\Devices\\";

// Two passes: the first call measures the UTF-8 length and the second converts. A failed
// measurement gives an empty string.
std::string to_utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

// The same two passes, from UTF-8 to UTF-16.
std::wstring to_wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  }
  return out;
}

// A registry key opened read-only, closed on scope exit.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  bool open(HKEY parent, const std::wstring& path) {
    return RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_) == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

  // Subkey names in the registry's enumeration order.
  std::vector<std::wstring> subkeys() const {
    std::vector<std::wstring> names;
    // Names are read by index until ERROR_NO_MORE_ITEMS. A name too long for the 256-character
    // buffer (ERROR_MORE_DATA) is skipped; any other error ends the list early.
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      DWORD length = 256;
      const LONG status =
          RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status == ERROR_SUCCESS) names.emplace_back(name, length);
      if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) break;
    }
    return names;
  }

  // The raw bytes and type of a value.
  bool value(const wchar_t* name, std::string& bytes, DWORD& type) const {
    DWORD size = 0;
    // The first call asks only for the size and the second fills the buffer; the resize keeps the
    // size the second call reports.
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    bytes.assign(size, '\0');
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()),
                         &size) != ERROR_SUCCESS) {
      return false;
    }
    bytes.resize(size);
    return true;
  }

 private:
  HKEY key_ = nullptr;
};

// A registry text value's bytes as a wide string, without the trailing NULs.
std::wstring wide_text(const std::string& bytes) {
  // The division drops an odd trailing byte; when a value ends in several NULs, all of them are
  // removed.
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// "HKLM" or "HKCU\Some\Key" -> the predefined key and the path below it.
bool split_root(const std::string& root, HKEY& base, std::wstring& prefix) {
  const std::wstring wide = to_wide(root);
  // "HKCU\Some\Key" gives HKEY_CURRENT_USER and "Some\Key\", while "HKLM" gives an empty prefix.
  // An unknown hive returns false, so every open through it fails.
  const std::size_t slash = wide.find(L'\\');
  const std::wstring hive = wide.substr(0, slash);
  if (hive == L"HKLM" || hive == L"HKEY_LOCAL_MACHINE") {
    base = HKEY_LOCAL_MACHINE;
  } else if (hive == L"HKCU" || hive == L"HKEY_CURRENT_USER") {
    base = HKEY_CURRENT_USER;
  } else {
    return false;
  }
  prefix = slash == std::wstring::npos ? L"" : wide.substr(slash + 1) + L"\\";
  return true;
}

bool open_below(Key& key, const PortSource& source, const std::wstring& path) {
  HKEY base = nullptr;
  std::wstring prefix;
  return split_root(source.root, base, prefix) && key.open(base, prefix + path);
}

// 8&1a2b3c4d&0&00117F0A1B2C_C00000000 -> 00117f0a1b2c
std::string address_from_instance(const std::wstring& instance) {
  // The address is the part after the last '&' up to the first '_', lower-cased; with no '&' the
  // whole instance name is used.
  const std::size_t amp = instance.rfind(L'&');
  std::wstring tail = amp == std::wstring::npos ? instance : instance.substr(amp + 1);
  tail = tail.substr(0, tail.find(L'_'));
  std::string address = to_utf8(tail);
  for (char& c : address) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return address;
}

}  // namespace

PortSource default_port_source() { return PortSource{"HKLM"}; }

base::Result<std::vector<std::string>> serial_port_names(const PortSource& source) {
  Key key;
  if (!open_below(key, source, kSerialComm)) return base::fail("SERIALCOMM cannot be opened");
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    // 16384 characters hold any value name the registry allows. Data beyond 512 bytes yields
    // ERROR_MORE_DATA, and that value is skipped.
    wchar_t value_name[16384];
    DWORD name_length = 16384;
    BYTE data[512];
    DWORD data_size = sizeof(data);
    DWORD type = 0;
    const LONG status =
        RegEnumValueW(key.get(), index, value_name, &name_length, nullptr, &type, data, &data_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;  // too long or unreadable: skipped
    if (type != REG_SZ) continue;
    // The port name is the value's data, such as "COM5", not the value's name.
    const std::wstring port = wide_text(std::string(reinterpret_cast<char*>(data), data_size));
    if (!port.empty()) names.push_back(to_utf8(port));
  }
  return names;
}

BluetoothPortInfo bluetooth_port_info(const PortSource& source, const std::string& port_name) {
  BluetoothPortInfo info;
  Key bthenum;
  if (!open_below(bthenum, source, kBthEnum)) return info;

  // The first instance whose PortName matches decides the result; later matches are never looked
  // at.
  for (const std::wstring& service : bthenum.subkeys()) {
    Key service_key;
    if (!service_key.open(bthenum.get(), service)) continue;
    for (const std::wstring& instance : service_key.subkeys()) {
      Key parameters;
      if (!parameters.open(service_key.get(), instance + L"\\Device Parameters")) continue;
      std::string bytes;
      DWORD type = 0;
      if (!parameters.value(L"PortName", bytes, type)) continue;
      // PortName is compared after conversion to UTF-8, exactly and with case kept.
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;  // not text
      if (to_utf8(wide_text(bytes)) != port_name) continue;

      const std::string address = address_from_instance(instance);
      // An address made only of zeros, or an empty one, marks an incoming port, and no name is
      // looked up.
      if (address.find_first_not_of('0') == std::string::npos) {
        info.kind = BluetoothPortInfo::Kind::Incoming;
        return info;
      }
      info.kind = BluetoothPortInfo::Kind::Device;
      info.address = address;
      Key device;
      std::string name;
      // The name is kept as the raw bytes of whatever type the value has; the kind stays Device
      // when the name cannot be read.
      if (open_below(device, source, kBthDevices + to_wide(address)) &&
          device.value(L"Name", name, type)) {
        info.raw_name = std::move(name);
      }
      return info;
    }
  }
  // No matching PortName, or no BTHENUM key, leaves the kind as NotFound.
  return info;
}

}  // namespace platform
