// Loading the SDK stand-in DLL by full path after SetDllDirectoryW, and the
// loader texts the page shows when that fails. English texts: the suite runs
// with LANG=en_US.UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "terminal/sdk_connection.hpp"
#include "win_test_support.hpp"

namespace {

using namespace wintest;

bool loaded(const wchar_t* file) { return GetModuleHandleW(file) != nullptr; }

class MissingLibrary : public testing::TestWithParam<const wchar_t*> {};

TEST_P(MissingLibrary, MessageNamesTheFullPathTried) {
  TempDir dir(GetParam());
  auto library = terminal::load_sdk(dir.path());
  ASSERT_FALSE(library.has_value());
  EXPECT_EQ(library.error(), "Couldn't load " + to_utf8(dir.path().wstring()) +
                                 "\\PPPagSeguro.dll: LoadLibraryExW failed");
}

INSTANTIATE_TEST_SUITE_P(Folders, MissingLibrary,
                         testing::Values(L"Tarvo SDK", L"Tarvo SDK \u00e7\u00e3o"),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(SdkLoader, MissingFunctionIsNamedAndTheLibraryReleased) {
  TempDir dir(L"Tarvo SDK");
  // BTSerial has none of the SDK's functions.
  copy_files(sdk_sim_dir(), dir.path(), {L"BTSerial.dll"}, L"PPPagSeguro.dll");
  auto library = terminal::load_sdk(dir.path());
  ASSERT_FALSE(library.has_value());
  EXPECT_EQ(library.error(), "Função SetVersionName ausente no SDK: GetProcAddress failed");
  EXPECT_FALSE(loaded(L"PPPagSeguro.dll"));
}

// The SDK loads BTSerial.dll by file name while it connects: only the search
// folder set by load_sdk leads to the copy beside it. No COM99 exists, so with
// BTSerial found the port is what fails.
struct FolderCase {
  const char* title;
  bool btserial;
  int init_code;
};

const FolderCase kFolderCases[] = {
    {"BtSerialBeside", true, -1003},
    {"BtSerialMissing", false, -1010},
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.title; }

class SdkFolderWithSpace : public testing::TestWithParam<FolderCase> {};

TEST_P(SdkFolderWithSpace, LoadsByFullPathAndFindsBtSerialThroughTheSearchFolder) {
  const FolderCase& c = GetParam();
  TempDir dir(L"Tarvo SDK");
  copy_files(sdk_sim_dir(), dir.path(), {L"PPPagSeguro.dll"});
  if (c.btserial) copy_files(sdk_sim_dir(), dir.path(), {L"BTSerial.dll"});
  auto library = terminal::load_sdk(dir.path());
  ASSERT_TRUE(library.has_value()) << library.error();
  EXPECT_EQ(library->path(), dir.path() / "PPPagSeguro.dll");
  EXPECT_EQ(terminal::sdk_version(*library).value_or("?"), "1.0.12-sim");

  auto init = library->function<terminal::sdk::InitBTConnection>("InitBTConnection");
  ASSERT_TRUE(init.has_value()) << init.error();
  char port[9] = "COM99";
  EXPECT_EQ((*init)(port), c.init_code);

  terminal::unload_sdk(std::move(*library));
  EXPECT_FALSE(loaded(L"PPPagSeguro.dll"));
  EXPECT_FALSE(loaded(L"BTSerial.dll"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SdkFolderWithSpace, testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
