// The PE import walk on hand-made images in memory, each followed by a page
// that may not be read: offsets that lead out of the image (an address table
// read as a name table, a name table past the end, a name without its end)
// must find nothing instead of reading past the image.
#if defined(_WIN32)
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/import_patch.hpp"

namespace {

constexpr DWORD kPage = 4096;
constexpr DWORD kImageSize = 3 * kPage;
constexpr DWORD kImports = kPage;          // the descriptors
constexpr DWORD kTables = kPage + 0x200;   // name table, then address table
constexpr DWORD kNames = 2 * kPage;        // hint + name entries
constexpr std::uint64_t kLoadedAddress = 0x00007FF812345670;  // what a bound table holds

// kImageSize bytes of image, then one no-access page.
class Image {
 public:
  Image() {
    base_ = static_cast<BYTE*>(
        VirtualAlloc(nullptr, kImageSize + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    VirtualProtect(base_ + kImageSize, kPage, PAGE_NOACCESS, &old);
    auto* dos = at<IMAGE_DOS_HEADER>(0);
    dos->e_magic = IMAGE_DOS_SIGNATURE;
    dos->e_lfanew = 0x80;
    auto* nt = at<IMAGE_NT_HEADERS64>(0x80);
    nt->Signature = IMAGE_NT_SIGNATURE;
    nt->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    nt->OptionalHeader.SizeOfImage = kImageSize;
    nt->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = {kImports,
                                                                      2 * sizeof(IMAGE_IMPORT_DESCRIPTOR)};
  }
  ~Image() { VirtualFree(base_, 0, MEM_RELEASE); }

  template <class T>
  T* at(DWORD rva) { return reinterpret_cast<T*>(base_ + rva); }
  IMAGE_IMPORT_DESCRIPTOR& descriptor() { return *at<IMAGE_IMPORT_DESCRIPTOR>(kImports); }
  // A by-name entry (2-byte hint, then the name) at rva; terminated or not.
  void name_at(DWORD rva, const std::string& name, bool terminated = true) {
    std::memcpy(base_ + rva + 2, name.data(), name.size());
    if (terminated) base_[rva + 2 + name.size()] = 0;
  }
  void* module() { return base_; }

 private:
  BYTE* base_;
};

// One DLL "fixture.dll" importing fixture_target by name, with its name
// table at kTables and address table right after it.
void one_import(Image& image) {
  image.name_at(kNames + 0x100, "fixture.dll");
  image.name_at(kNames, "fixture_target");
  auto& d = image.descriptor();
  d.Name = kNames + 0x102;
  d.OriginalFirstThunk = kTables;
  d.FirstThunk = kTables + 0x100;
  image.at<IMAGE_THUNK_DATA64>(kTables)->u1.AddressOfData = kNames;
  image.at<IMAGE_THUNK_DATA64>(kTables + 0x100)->u1.Function = kLoadedAddress;
}

TEST(PeImportBounds, AWellFormedImageFindsItsSlot) {
  Image image;
  one_import(image);
  const auto slots = platform::import_slots(image.module(), "fixture_target");
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(static_cast<void*>(slots[0]), image.at<void>(kTables + 0x100));
}

TEST(PeImportBounds, OffsetsOutsideTheImageFindNothing) {
  struct Case {
    const char* what;
    void (*spoil)(Image&);
  } cases[] = {
      {"no name table: the address table holds addresses",
       [](Image& i) { i.descriptor().OriginalFirstThunk = 0; }},
      {"name table past the end",
       [](Image& i) { i.descriptor().OriginalFirstThunk = kImageSize + 0x40; }},
      {"address table past the end",
       [](Image& i) { i.descriptor().FirstThunk = kImageSize - 4; }},
      {"name entry offset is an address",
       [](Image& i) { i.at<IMAGE_THUNK_DATA64>(kTables)->u1.AddressOfData = kLoadedAddress; }},
      {"name runs to the end of the image unterminated",
       [](Image& i) {
         const std::string name = "fixture_target";
         const DWORD rva = kImageSize - 2 - static_cast<DWORD>(name.size());
         i.name_at(rva, name, /*terminated=*/false);
         i.at<IMAGE_THUNK_DATA64>(kTables)->u1.AddressOfData = rva;
       }},
      {"import directory past the end",
       [](Image& i) {
         i.at<IMAGE_NT_HEADERS64>(0x80)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT]
             .VirtualAddress = kImageSize + 8;
       }},
      {"descriptors run into the end",
       [](Image& i) {
         i.at<IMAGE_NT_HEADERS64>(0x80)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT]
             .VirtualAddress = kImageSize - 8;
       }},
  };
  for (const Case& c : cases) {
    Image image;
    one_import(image);
    c.spoil(image);
    EXPECT_TRUE(platform::import_slots(image.module(), "fixture_target").empty()) << c.what;
    EXPECT_FALSE(platform::patch_import(image.module(), "fixture_target", nullptr)) << c.what;
  }
}

}  // namespace
#endif
