// Import patching for PE32+ modules: the import directory (data directory 1)
// lists one descriptor per imported DLL, until one whose Name is 0. Each has a
// name-lookup table (OriginalFirstThunk, or FirstThunk when that is 0) that
// runs beside its import address table (FirstThunk), 8 bytes an entry, until a
// 0 entry. A by-name entry points at a 2-byte hint followed by the name.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/import_patch.hpp"

namespace platform {
namespace {

const IMAGE_NT_HEADERS64* nt_headers(const BYTE* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return nullptr;
  if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return nullptr;
  return nt;
}

// Same length, same bytes.
bool same_name(const char* entry, std::string_view wanted) {
  return std::strncmp(entry, wanted.data(), wanted.size()) == 0 && entry[wanted.size()] == '\0';
}

}  // namespace

std::vector<void**> import_slots(void* module, std::string_view import_name) {
  std::vector<void**> slots;
  if (module == nullptr || import_name.empty()) return slots;
  const auto* base = static_cast<const BYTE*>(module);
  const IMAGE_NT_HEADERS64* nt = nt_headers(base);
  if (nt == nullptr) return slots;
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0 || directory.Size == 0) return slots;

  const auto* descriptor =
      reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
  for (; descriptor->Name != 0; ++descriptor) {
    DWORD lookup_rva = descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk
                                                      : descriptor->FirstThunk;
    if (lookup_rva == 0 || descriptor->FirstThunk == 0) continue;
    const auto* lookup = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + lookup_rva);
    auto* address = reinterpret_cast<IMAGE_THUNK_DATA64*>(
        const_cast<BYTE*>(base) + descriptor->FirstThunk);
    for (; lookup->u1.AddressOfData != 0; ++lookup, ++address) {
      if (IMAGE_SNAP_BY_ORDINAL64(lookup->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
      if (!same_name(reinterpret_cast<const char*>(by_name->Name), import_name)) continue;
      slots.push_back(reinterpret_cast<void**>(&address->u1.Function));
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
