// The PE import patcher on small fixture DLLs that lie beside the test
// program: pe_lookup_user.dll imports GetProcAddress, ClearCommError and
// fixture_target by name; pe_ordinal_user.dll imports fixture_target by
// ordinal only.
#if defined(_WIN32)
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/import_patch.hpp"

namespace {

// Owns a module loaded by file name; `module` is null when LoadLibraryW fails, and FreeLibrary
// runs only for a loaded module.
struct Dll {
  explicit Dll(const wchar_t* file) : module(LoadLibraryW(file)) {}
  ~Dll() {
    if (module) FreeLibrary(module);
  }
  template <class F>
  F function(const char* name) const {
    // Goes through void* to turn the FARPROC into any function pointer type; the result is null
    // when the module has no export of that name.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  HMODULE module;
};

// Gives the page protection of the memory holding `address`, or 0 when VirtualQuery fails.
DWORD protection_of(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof info) == 0) return 0;
  return info.Protect;
}

// Keeps the caller's pointer, not a copy, so it stays readable only while the caller's string
// lives; the test passes a literal.
const char* last_lookup_name = nullptr;
FARPROC WINAPI replacement_lookup(HMODULE, LPCSTR name) {
  last_lookup_name = name;
  // Answers with its own address, so the caller can tell that this function ran in place of the
  // real lookup.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&replacement_lookup));
}
BOOL WINAPI replacement_queue(HANDLE, LPDWORD, LPCOMSTAT status) {
  // 12 is a marker the test checks afterwards, since a real call on INVALID_HANDLE_VALUE would not
  // fill it.
  if (status) status->cbInQue = 12;
  return TRUE;
}
int replacement_target() { return 99; }

using Lookup = FARPROC (*)(HMODULE, const char*);
using Queue = BOOL (*)(HANDLE, DWORD*, COMSTAT*);
using Call = int (*)();

TEST(PePatch, ByNameImportsLandInTheReplacementAndProtectionIsPutBack) {
  Dll user(L"pe_lookup_user.dll");
  ASSERT_NE(user.module, nullptr) << GetLastError();
  auto lookup = user.function<Lookup>("fixture_lookup");
  auto queue = user.function<Queue>("fixture_queue");
  auto call = user.function<Call>("fixture_call");
  ASSERT_TRUE(lookup && queue && call);

  // `original` is read from the slot before patching, so the second loop can write each import
  // back.
  struct Import {
    const char* name;
    void* replacement;
    void* original = nullptr;
  } imports[] = {{"GetProcAddress", reinterpret_cast<void*>(&replacement_lookup)},
                 {"ClearCommError", reinterpret_cast<void*>(&replacement_queue)},
                 {"fixture_target", reinterpret_cast<void*>(&replacement_target)}};
  for (Import& import : imports) {
    // Each of these names is imported once by the fixture, hence exactly one slot.
    std::vector<void**> slots = platform::import_slots(user.module, import.name);
    ASSERT_EQ(slots.size(), 1u) << import.name;
    import.original = *slots[0];
    // Protection is read before the patch; the patch must leave the slot's page as it found it.
    DWORD before = protection_of(slots[0]);
    ASSERT_TRUE(platform::patch_import(user.module, import.name, import.replacement));
    EXPECT_EQ(*slots[0], import.replacement);
    EXPECT_EQ(protection_of(slots[0]), before) << import.name;
  }

  // Cleared first, so a name left by an earlier call cannot pass the check.
  last_lookup_name = nullptr;
  EXPECT_EQ(reinterpret_cast<void*>(lookup(user.module, "SerialPortRead")),
            reinterpret_cast<void*>(&replacement_lookup));
  EXPECT_STREQ(last_lookup_name, "SerialPortRead");
  DWORD errors = 0;
  COMSTAT status{};
  EXPECT_TRUE(queue(INVALID_HANDLE_VALUE, &errors, &status));
  EXPECT_EQ(status.cbInQue, 12u);
  EXPECT_EQ(call(), 99);

  for (Import& import : imports) {
    ASSERT_TRUE(platform::patch_import(user.module, import.name, import.original));
  }
  // 7 is what fixture_target answers when unpatched, as the ordinal fixture also shows.
  EXPECT_EQ(call(), 7);
  // With the original written back, the real GetProcAddress runs and finds a kernel32 export.
  EXPECT_NE(lookup(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"), nullptr);
}

// A name matches only exactly and with the same case: shorter, longer, lowercase and empty names,
// imports by ordinal and a null module all give no slot.
TEST(PePatch, OnlyTheWholeNameOfAByNameImportMatches) {
  Dll user(L"pe_lookup_user.dll");
  Dll ordinal_user(L"pe_ordinal_user.dll");
  ASSERT_NE(user.module, nullptr);
  ASSERT_NE(ordinal_user.module, nullptr);
  struct Case {
    HMODULE module;
    const char* name;
    bool found;
  } cases[] = {
      {user.module, "GetProcAddress", true},
      {user.module, "GetProcAddres", false},
      {user.module, "GetProcAddressX", false},
      {user.module, "getprocaddress", false},
      {user.module, "", false},
      {ordinal_user.module, "fixture_target", false},  // by ordinal: no name to compare
      {nullptr, "GetProcAddress", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!platform::import_slots(c.module, c.name).empty(), c.found) << c.name;
  }
  // With no slot found, patching fails and the module still calls the real target.
  EXPECT_FALSE(platform::patch_import(ordinal_user.module, "fixture_target",
                                      reinterpret_cast<void*>(&replacement_target)));
  EXPECT_EQ(ordinal_user.function<Call>("fixture_call")(), 7) << "its calls untouched";

  // 4096 zero bytes have no image headers, so patch_import must refuse them rather than read them
  // as a PE image.
  std::vector<unsigned char> not_an_image(4096, 0);
  EXPECT_FALSE(platform::patch_import(not_an_image.data(), "GetProcAddress",
                                      reinterpret_cast<void*>(&replacement_lookup)));
}

}  // namespace
#endif
