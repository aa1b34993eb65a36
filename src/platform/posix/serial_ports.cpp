/*
 * Lists serial ports from sysfs and tells Bluetooth ports apart, reading everything below a root
 * folder that TARVO_POS_SYSROOT can move from "/". serial_port_names walks sys/class/tty and keeps
 * entries that look serial and have a node under dev. bluetooth_port_info reads a port's remote
 * address and, for a bound device, looks up its name in BlueZ's per-adapter info files. Port names
 * are checked to be one plain path component before they are joined to a path.
 */
#include "platform/serial_ports.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform {
namespace fs = std::filesystem;
namespace {

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A single path component: never walks out of the folder it is joined to.
bool plain_name(const std::string& name) {
  // The two-character string holds '/' and NUL; a plain literal would stop at the NUL and test
  // only '/'.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as failure, because reaching the end of the file is expected.
  if (in.bad()) return std::nullopt;
  return bytes;
}

// "a4:c1:38:0f:22:7b\n" -> "a4c1380f227b"; nothing when it is not an address.
std::optional<std::string> parse_address(const std::string& text) {
  std::string digits;
  for (char c : text) {
    // Separators and line ends are skipped wherever they appear; any other non-hex character
    // rejects the whole text.
    if (c == ':' || c == '\n' || c == '\r' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // An address has six bytes, which is twelve hex digits.
  if (digits.size() != 12) return std::nullopt;
  return digits;
}

// "a4c1380f227b" -> "A4:C1:38:0F:22:7B", BlueZ's folder name for a device.
std::string bluez_folder_name(const std::string& address) {
  std::string out;
  // The input is the twelve digits from parse_address, so the loop makes six pairs joined by five
  // colons.
  for (std::size_t i = 0; i < address.size(); i += 2) {
    if (i) out.push_back(':');
    for (std::size_t k = i; k < i + 2; ++k) {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(address[k]))));
    }
  }
  return out;
}

// The raw value of "Name=" in the [General] section of a BlueZ info file.
std::optional<std::string> general_name(const std::string& info) {
  bool in_general = false;
  std::size_t pos = 0;
  // Using <= lets a last line without '\n' be read; after it, pos is size()+1 and the loop ends.
  while (pos <= info.size()) {
    std::size_t end = info.find('\n', pos);
    if (end == std::string::npos) end = info.size();
    std::string line = info.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      in_general = line == "[General]";
    } else if (in_general && starts_with(line, "Name=")) {
      // The first Name= in [General] wins, and its value is returned raw, spaces included.
      return line.substr(5);
    }
  }
  return std::nullopt;
}

std::optional<std::string> device_name(const fs::path& root, const std::string& address) {
  std::error_code ec;
  std::vector<fs::path> adapters;
  // An unreadable or missing bluetooth folder ends the listing quietly, and no name is found.
  for (fs::directory_iterator it(root / "var/lib/bluetooth", ec), end; !ec && it != end;
       it.increment(ec)) {
    adapters.push_back(it->path());
  }
  // Sorting makes the result repeatable: when several adapters know the device, the first adapter
  // path wins.
  std::sort(adapters.begin(), adapters.end());
  const std::string folder = bluez_folder_name(address);
  for (const fs::path& adapter : adapters) {
    if (auto info = read_file(adapter / folder / "info")) {
      if (auto name = general_name(*info)) return name;
    }
  }
  return std::nullopt;
}

}  // namespace

PortSource default_port_source() {
  const char* root = std::getenv("TARVO_POS_SYSROOT");
  // An empty variable is treated the same as an unset one.
  return PortSource{root && *root ? root : "/"};
}

base::Result<std::vector<std::string>> serial_port_names(const PortSource& source) {
  const fs::path root(source.root);
  std::error_code ec;
  fs::directory_iterator it(root / "sys/class/tty", ec);
  if (ec) return base::fail(ec.message());
  std::vector<std::string> names;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!plain_name(name)) continue;
    std::error_code probe;
    // A tty with a driver, or a bound Bluetooth port (virtual, with a remote address).
    const bool serial = starts_with(name, "rfcomm") || fs::exists(it->path() / "address", probe) ||
                        fs::exists(it->path() / "device/driver", probe);
    // A port is listed only when its device node exists under dev.
    if (serial && fs::exists(root / "dev" / name, probe)) names.push_back(name);
  }
  // An error while iterating stops the loop, and the call fails instead of returning a partial
  // list.
  if (ec) return base::fail(ec.message());
  return names;
}

BluetoothPortInfo bluetooth_port_info(const PortSource& source, const std::string& port_name) {
  BluetoothPortInfo info;
  if (!plain_name(port_name)) return info;
  const fs::path root(source.root);
  const fs::path tty = root / "sys/class/tty" / port_name;
  const auto address_text = read_file(tty / "address");
  // An rfcomm port with no readable address file still goes on and is reported as Incoming.
  if (!address_text && !starts_with(port_name, "rfcomm")) return info;  // not a Bluetooth port

  const auto address = address_text ? parse_address(*address_text) : std::nullopt;
  // An all-zero address such as "000000000000" means no remote device is bound, so the port counts
  // as Incoming.
  if (!address || address->find_first_not_of('0') == std::string::npos) {
    info.kind = BluetoothPortInfo::Kind::Incoming;
    return info;
  }
  info.kind = BluetoothPortInfo::Kind::Device;
  info.address = *address;
  info.raw_name = device_name(root, *address);
  return info;
}

}  // namespace platform
