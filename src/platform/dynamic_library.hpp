#pragma once
// Run-time loading of shared libraries: LoadLibraryW / GetProcAddress /
// FreeLibrary on Windows, dlopen / dlsym / dlclose elsewhere.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace platform {

class DynamicLibrary {
 public:
  // Loads by full path with default flags. The error is the loader's text
  // (on Windows "LoadLibraryExW failed", or "LoadLibraryExW failed, but
  // system did not report the error").
  static base::Result<DynamicLibrary> load(const std::filesystem::path& full_path);

  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary();  // releases the library

  void* symbol(const char* name) const;  // nullptr when missing
  // The exported function or object `name`; the error is the loader's text
  // (on Windows "GetProcAddress failed", or "GetProcAddress failed, but
  // system did not report the error").
  base::Result<void*> resolve(const char* name) const;
  void* native_handle() const { return handle_; }

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// The platform's file name of a library: "PPPagSeguro" -> "PPPagSeguro.dll"
// on Windows, "libPPPagSeguro.so" elsewhere.
std::string library_file_name(const std::string& base_name);

// The process's extra library search folder (SetDllDirectoryW). On Linux the
// folder is remembered and searched first by load_by_file_name.
void set_extra_search_folder(const std::filesystem::path& folder);

// A library already loaded in the process, found by its file name; nullptr
// when none. The handle is not a new reference.
void* find_loaded_module(const std::string& file_name);

// Loads a library by file name through the search order (extra folder
// first); the reference is never released. nullptr on failure.
void* load_by_file_name(const std::string& file_name);

}  // namespace platform
