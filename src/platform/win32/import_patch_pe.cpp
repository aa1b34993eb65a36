// Import patching for PE32+ modules: the import directory (data directory 1)
// lists one descriptor per imported DLL, until one whose Name is 0. Each has a
// name-lookup table (OriginalFirstThunk) that runs beside its import address
// table (FirstThunk), 8 bytes an entry, until a 0 entry. A by-name entry
// points at a 2-byte hint followed by the name.
//
// In a loaded module the address table holds addresses, not offsets, so a DLL
// without a lookup table (some linkers and bound images leave it out) has no
// names to match and is passed over. Every offset read from the image is
// checked against the image's size first.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/import_patch.hpp"

namespace platform {
namespace {

// The image's extent: every offset is checked against it before a read.
struct Image {
  const BYTE* base;
  std::uint64_t size;
  // True when [rva, rva + length) lies inside the image.
  bool holds(std::uint64_t rva, std::uint64_t length) const {
    return rva <= size && length <= size - rva;
  }
  template <class T>
  const T* at(std::uint64_t rva) const {
    return holds(rva, sizeof(T)) ? reinterpret_cast<const T*>(base + rva) : nullptr;
  }
};

const IMAGE_NT_HEADERS64* nt_headers(const BYTE* base) {
  // The headers lie in the image's first page, which is always mapped.
  constexpr LONG kHeaderPage = 4096;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
      dos->e_lfanew > kHeaderPage - static_cast<LONG>(sizeof(IMAGE_NT_HEADERS64))) {
    return nullptr;
  }
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return nullptr;
  if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return nullptr;
  if (static_cast<std::uint64_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) >
      nt->OptionalHeader.SizeOfImage) {
    return nullptr;
  }
  return nt;
}

// The whole name matches and ends inside the image.
bool same_name(const Image& image, std::uint64_t rva, std::string_view wanted) {
  if (!image.holds(rva, wanted.size() + 1)) return false;
  const char* entry = reinterpret_cast<const char*>(image.base + rva);
  return std::memcmp(entry, wanted.data(), wanted.size()) == 0 && entry[wanted.size()] == '\0';
}

}  // namespace

std::vector<void**> import_slots(void* module, std::string_view import_name) {
  std::vector<void**> slots;
  if (module == nullptr || import_name.empty()) return slots;
  const auto* base = static_cast<const BYTE*>(module);
  const IMAGE_NT_HEADERS64* nt = nt_headers(base);
  if (nt == nullptr) return slots;
  const Image image{base, nt->OptionalHeader.SizeOfImage};
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0 || directory.Size == 0) return slots;

  for (std::uint64_t at = directory.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = image.at<IMAGE_IMPORT_DESCRIPTOR>(at);
    if (descriptor == nullptr || descriptor->Name == 0) break;
    if (descriptor->OriginalFirstThunk == 0 || descriptor->FirstThunk == 0) continue;
    for (std::uint64_t i = 0;; ++i) {
      const std::uint64_t offset = i * sizeof(IMAGE_THUNK_DATA64);
      const auto* lookup = image.at<IMAGE_THUNK_DATA64>(descriptor->OriginalFirstThunk + offset);
      const auto* address = image.at<IMAGE_THUNK_DATA64>(descriptor->FirstThunk + offset);
      if (lookup == nullptr || address == nullptr || lookup->u1.AddressOfData == 0) break;
      if (IMAGE_SNAP_BY_ORDINAL64(lookup->u1.Ordinal)) continue;
      const std::uint64_t name_rva =
          lookup->u1.AddressOfData + offsetof(IMAGE_IMPORT_BY_NAME, Name);
      if (!same_name(image, name_rva, import_name)) continue;
      auto* slot = const_cast<IMAGE_THUNK_DATA64*>(address);
      slots.push_back(reinterpret_cast<void**>(&slot->u1.Function));
      return slots;
    }
  }
  return slots;
}

bool patch_import(void* module, std::string_view import_name, void* replacement) {
  std::vector<void**> slots = import_slots(module, import_name);
  if (slots.empty()) return false;
  void** slot = slots.front();
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return false;
  InterlockedExchangePointer(slot, replacement);
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof(void*), old, &ignored);
  return true;
}

}  // namespace platform
