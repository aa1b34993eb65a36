// LoadLibraryW / GetProcAddress / FreeLibrary, with the loader texts the
// page shows.
#include "platform/dynamic_library.hpp"

#include <windows.h>

namespace platform {
namespace {

// Builds "<call> failed" and reads the thread's last-error code. When that code is 0 it adds a
// note, which is why callers reset it with SetLastError(0) first.
std::string loader_text(const char* call) {
  const DWORD code = GetLastError();
  std::string text = std::string(call) + " failed";
  if (code == 0) text += ", but system did not report the error";
  return text;
}

}  // namespace

base::Result<DynamicLibrary> DynamicLibrary::load(const std::filesystem::path& full_path) {
  SetLastError(0);
  HMODULE module = LoadLibraryW(full_path.wstring().c_str());
  if (!module) return base::fail(loader_text("LoadLibraryExW"));
  return DynamicLibrary(reinterpret_cast<void*>(module));
}

// The moved-from object keeps no handle, so only one destructor frees the module.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    // The module held before is released before the other's handle is taken. Self-assignment is
    // skipped so that a handle is not freed and then kept.
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

// Returns null when nothing is loaded or the name is not exported, with no error text; resolve
// does the same lookup and gives a reason.
void* DynamicLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

base::Result<void*> DynamicLibrary::resolve(const char* name) const {
  SetLastError(0);
  void* address = handle_ ? reinterpret_cast<void*>(
                                GetProcAddress(static_cast<HMODULE>(handle_), name))
                          : nullptr;
  if (!address) return base::fail(loader_text("GetProcAddress"));
  return address;
}

// "foo" becomes "foo.dll".
std::string library_file_name(const std::string& base_name) { return base_name + ".dll"; }

void set_extra_search_folder(const std::filesystem::path& folder) {
  // An empty folder also takes the current directory out of the search order.
  SetDllDirectoryW(folder.wstring().c_str());
}

void* find_loaded_module(const std::string& file_name) {
  // Each byte is widened on its own, so only ASCII names come through intact.
  const std::wstring wide(file_name.begin(), file_name.end());  // ASCII library names
  return reinterpret_cast<void*>(GetModuleHandleW(wide.c_str()));
}

// LoadLibraryW with a bare file name searches the system's load order, including a folder set by
// set_extra_search_folder; the result is null on failure.
void* load_by_file_name(const std::string& file_name) {
  const std::wstring wide(file_name.begin(), file_name.end());
  return reinterpret_cast<void*>(LoadLibraryW(wide.c_str()));
}

}  // namespace platform
