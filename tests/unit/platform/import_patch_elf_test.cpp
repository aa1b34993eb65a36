// The ELF import patcher on small fixture libraries loaded with dlopen.
#if defined(__linux__)
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/import_patch.hpp"

namespace {

// Folder of the fixture libraries, given by the build.
const std::string kFixtures = IMPORT_PATCH_FIXTURES;

// Owns a dlopen handle, closed on destruction. RTLD_NOW resolves every import at load, so the
// slots already hold the real addresses before any patch. The handle is null when loading fails,
// and dlerror then gives the reason.
struct Library {
  explicit Library(const std::string& file)
      : handle(dlopen((kFixtures + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle) dlclose(handle);
  }
  template <class F>
  F function(const char* name) const {
    // Casts whatever dlsym finds to F; a missing name gives a null pointer.
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  void* handle;
};

// The permissions column of /proc/self/maps for the page holding `address`.
std::string page_permissions(const void* address) {
  // Each maps line starts with "start-end perms" in hex. For example, "7f00-7f10 r--p" holds
  // 0x7f08, because end is exclusive.
  auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    auto dash = range.find('-');
    auto start = std::stoull(range.substr(0, dash), nullptr, 16);
    auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (at >= start && at < end) return perms;
  }
  // No mapped range contains the address.
  return "unmapped";
}

// Records the name it was asked for and returns its own address, so both a call and a taken
// address can be recognised.
const char* last_lookup_name = nullptr;
void* replacement_lookup(void*, const char* name) {
  last_lookup_name = name;
  return reinterpret_cast<void*>(&replacement_lookup);
}

// Returns a fixed 77, so the result of queue_size shows which ioctl ran.
int replacement_ioctl(int, unsigned long, ...) { return 77; }

using Lookup = void* (*)(void*, const char*);
using LookupAddress = void* (*)();
using QueueSize = int (*)(int, int*);

// The fixture file and the first three permission characters expected on its GOT pages once it is
// loaded.
struct Binding {
  const char* file;
  const char* protection;  // of the GOT once the library is loaded
};

// Lets gtest name a parameter by its file.
void PrintTo(const Binding& b, std::ostream* os) { *os << b.file; }

// Runs once for each Binding listed in INSTANTIATE_TEST_SUITE_P.
class ElfPatch : public testing::TestWithParam<Binding> {};

// The fixture calls dlsym and takes its address (GLOB_DAT: the linker routes
// the call through the same slot) and calls ioctl through the PLT (JUMP_SLOT).
TEST_P(ElfPatch, CallsAndTakenAddressesLandInTheReplacementAndProtectionIsPutBack) {
  Library lib(GetParam().file);
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  auto lookup = lib.function<Lookup>("fixture_lookup");
  auto lookup_address = lib.function<LookupAddress>("fixture_lookup_address");
  auto queue_size = lib.function<QueueSize>("fixture_queue_size");
  // Before patching, lookup reaches the real dlsym.
  ASSERT_NE(lookup(RTLD_DEFAULT, "getpid"), nullptr);  // the real dlsym

  struct Import {
    const char* name;
    void* replacement;
    std::vector<void**> slots;
    std::vector<std::string> permissions;
  } imports[] = {{"dlsym", reinterpret_cast<void*>(&replacement_lookup), {}, {}},
                 {"ioctl", reinterpret_cast<void*>(&replacement_ioctl), {}, {}}};
  for (Import& import : imports) {
    import.slots = platform::import_slots(lib.handle, import.name);
    // Every slot's permissions are saved before the patch, so the check afterwards can show that
    // patch_import put them back.
    ASSERT_FALSE(import.slots.empty()) << import.name;
    for (void** slot : import.slots) {
      import.permissions.push_back(page_permissions(slot));
      EXPECT_EQ(import.permissions.back().substr(0, 3), GetParam().protection) << import.name;
    }
    // On the read-only case this succeeds only if patch_import makes the page writable for the
    // write.
    ASSERT_TRUE(platform::patch_import(lib.handle, import.name, import.replacement));
    for (size_t i = 0; i < import.slots.size(); ++i) {
      EXPECT_EQ(*import.slots[i], import.replacement);
      EXPECT_EQ(page_permissions(import.slots[i]), import.permissions[i]) << "protection back";
    }
  }

  last_lookup_name = nullptr;
  // The call goes through the patched slot, and the replacement saw the name.
  EXPECT_EQ(lookup(RTLD_DEFAULT, "SerialPortRead"), reinterpret_cast<void*>(&replacement_lookup));
  EXPECT_STREQ(last_lookup_name, "SerialPortRead");
  // The address the library takes of dlsym now reads the replacement, because it comes from the
  // same slot.
  EXPECT_EQ(lookup_address(), reinterpret_cast<void*>(&replacement_lookup));
  int count = 0;
  EXPECT_EQ(queue_size(0, &count), 77);

  // Putting the real functions back goes through the same path.
  for (Import& import : imports) {
    // This dlsym is the test's own and unpatched, so it returns the real function.
    void* real = dlsym(RTLD_DEFAULT, import.name);
    ASSERT_NE(real, nullptr);
    ASSERT_TRUE(platform::patch_import(lib.handle, import.name, real));
  }
  EXPECT_NE(lookup(RTLD_DEFAULT, "getpid"), nullptr);
  // The real ioctl fails on descriptor -1 and returns -1.
  EXPECT_EQ(queue_size(-1, &count), -1) << "the real ioctl on a bad descriptor";
}

INSTANTIATE_TEST_SUITE_P(Relro, ElfPatch,
                         testing::Values(Binding{"libpatch_lookup_now.so", "r--"},
                                         Binding{"libpatch_lookup_lazy.so", "rw-"}),
                         [](const auto& info) {
                           // Names each instance by whether its expected GOT protection is
                           // writable.
                           return std::string(info.param.protection[1] == 'w' ? "WritableGot"
                                                                              : "ReadOnlyGot");
                         });

// The fixture imports names close to dlsym. A slot must match the whole name, neither a prefix nor
// an extension of it.
TEST(ElfPatchNames, OnlyTheWholeNameMatches) {
  Library lib("libpatch_near_user.so");
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"dlsym", false},      // a prefix of dlsym_near, and longer than dls
      {"dls", true},         // exact, though a prefix of dlsym
      {"dlsym_near", true},  // exact
      {"dlsym_nea", false},
      {"dlsym_nearer", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!platform::import_slots(lib.handle, c.name).empty(), c.found) << c.name;
  }
  auto lookup = lib.function<Lookup>("fixture_lookup");
  // No slot is named exactly dlsym, so nothing is patched and false is returned.
  EXPECT_FALSE(platform::patch_import(lib.handle, "dlsym",
                                      reinterpret_cast<void*>(&replacement_lookup)));
  EXPECT_EQ(lookup(nullptr, "x"), nullptr) << "its calls untouched";
}

TEST(ElfPatchNames, ModulesWithoutTheImportOrWithoutAModuleGiveFalse) {
  void* replacement = reinterpret_cast<void*>(&replacement_lookup);
  // A null module gives false.
  EXPECT_FALSE(platform::patch_import(nullptr, "dlsym", replacement));
  // This fixture's imports only look like the names asked for.
  Library names("libpatch_near_names.so");  // imports nothing of interest
  ASSERT_NE(names.handle, nullptr);
  EXPECT_FALSE(platform::patch_import(names.handle, "dlsym", replacement));
  EXPECT_FALSE(platform::patch_import(names.handle, "ioctl", replacement));
}

}  // namespace
#endif
