// dlopen / dlsym / dlclose. A library is opened with RTLD_NOW | RTLD_LOCAL so
// missing symbols show up at load time and nothing leaks into the global
// namespace.
#include "platform/dynamic_library.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Guards extra_folder, which set_extra_search_folder writes and load_by_file_name copies, from any
// thread.
std::mutex folder_mutex;
std::filesystem::path extra_folder;  // guarded by folder_mutex

// dlerror reports the last error once and then returns null, so callers clear it before the call
// they report on.
std::string take_dlerror(const char* fallback) {
  const char* text = dlerror();
  return text ? std::string(text) : std::string(fallback);
}

}  // namespace

base::Result<DynamicLibrary> DynamicLibrary::load(const std::filesystem::path& full_path) {
  dlerror();  // clear a stale error
  void* handle = dlopen(full_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return base::fail(take_dlerror("dlopen failed, but system did not report the error"));
  return DynamicLibrary(handle);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

// The library already held is released before the other's is taken; a self-move does nothing, so
// the handle is not closed while still in use.
DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) dlclose(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return dlsym(handle_, name);
}

// Unlike symbol, this treats a null dlsym result as an error, even when the symbol's own value is
// null.
base::Result<void*> DynamicLibrary::resolve(const char* name) const {
  if (!handle_) return base::fail("dlsym failed: no library");
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) return base::fail(take_dlerror("dlsym failed, but system did not report the error"));
  return address;
}

std::string library_file_name(const std::string& base_name) { return "lib" + base_name + ".so"; }

void set_extra_search_folder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(folder_mutex);
  extra_folder = folder;
}

namespace {

// Carries the wanted file name into the dl_iterate_phdr callback, and carries the matching
// module's full name back out.
struct ModuleSearch {
  const std::string* file_name;
  std::string path;
};

// Compares only the part of each loaded object's name after the last '/'; the unnamed entry for
// the main program is skipped. Returning 1 stops the walk at the first match, and dl_iterate_phdr
// hands that 1 back.
int match_module(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  const char* base = std::strrchr(info->dlpi_name, '/');
  base = base ? base + 1 : info->dlpi_name;
  if (*search->file_name != base) return 0;
  search->path = info->dlpi_name;
  return 1;
}

}  // namespace

void* find_loaded_module(const std::string& file_name) {
  ModuleSearch search{&file_name, {}};
  if (!dl_iterate_phdr(match_module, &search)) return nullptr;
  // RTLD_NOLOAD hands back the existing handle with one more reference;
  // drop that reference again so the caller holds none.
  void* handle = dlopen(search.path.c_str(), RTLD_NOLOAD | RTLD_NOW);
  if (handle) dlclose(handle);
  return handle;
}

// The folder is copied under the lock, and dlopen runs outside it. A bare file name goes through
// the loader's own search order, which is also the fallback when loading from the extra folder
// fails.
void* load_by_file_name(const std::string& file_name) {
  std::filesystem::path folder;
  {
    std::lock_guard<std::mutex> lock(folder_mutex);
    folder = extra_folder;
  }
  if (!folder.empty()) {
    if (void* handle = dlopen((folder / file_name).c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  }
  return dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace platform
