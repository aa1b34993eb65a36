# The Windows paths, cross-built with MinGW-w64 and run under Wine by
# scripts/wine-run.sh (Wine's output goes to a file, never through a pipe).
# Included by tests/CMakeLists.txt in the TARVO_WINDOWS_CORE build.
set(win_dir ${CMAKE_CURRENT_LIST_DIR})
set(win_out ${CMAKE_BINARY_DIR}/tests)

# An SDK look-alike binding GetProcAddress by ordinal only, with the DLL of
# forwarders it binds it from. No C runtime: its startup code would import
# GetProcAddress by name.
find_program(TARVO_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
set(ordinal_lib ${CMAKE_CURRENT_BINARY_DIR}/liblookup_by_ordinal.a)
add_custom_command(OUTPUT ${ordinal_lib}
  COMMAND ${TARVO_DLLTOOL} --input-def ${win_dir}/fixtures/lookup_by_ordinal.def
          --output-lib ${ordinal_lib} --dllname lookup_forward.dll
  DEPENDS ${win_dir}/fixtures/lookup_by_ordinal.def)
add_custom_target(lookup_by_ordinal_lib DEPENDS ${ordinal_lib})
add_library(lookup_forward SHARED ${win_dir}/fixtures/lookup_forward.c
                                  ${win_dir}/fixtures/lookup_forward.def)
add_library(ordinal_sdk SHARED ${win_dir}/fixtures/ordinal_sdk.c)
add_dependencies(ordinal_sdk lookup_by_ordinal_lib)
target_link_libraries(ordinal_sdk PRIVATE ${ordinal_lib} kernel32)
target_link_libraries(lookup_forward PRIVATE kernel32)
foreach(dll lookup_forward ordinal_sdk)
  target_link_options(${dll} PRIVATE -nostdlib -nostartfiles -Wl,--entry,DllMainCRTStartup)
  set_target_properties(${dll} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${win_out}/ordinal-sdk)
endforeach()
set_target_properties(ordinal_sdk PROPERTIES OUTPUT_NAME PPPagSeguro)

# A browser stand-in the browser test registers for the https scheme.
add_executable(browser_standin ${win_dir}/fixtures/browser_standin.c)
set_target_properties(browser_standin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${win_out})

# One test program: ours, plus the PE import-patch tests of the platform layer
# and the sign-in's CryptoAPI code (the network layer is not built here).
file(GLOB win_srcs CONFIGURE_DEPENDS ${win_dir}/*.cpp
     ${CMAKE_SOURCE_DIR}/tests/unit/platform/import_patch_pe*_test.cpp
     ${CMAKE_SOURCE_DIR}/src/net/win32/crypto.cpp)
add_executable(test_windows ${win_srcs})
set_target_properties(test_windows PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${win_out})
target_include_directories(test_windows PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit ${win_dir})
target_link_libraries(test_windows PRIVATE tarvo_journal tarvo_terminal tarvo_core tarvo_platform
                      GTest::gtest_main GTest::gmock)
target_link_libraries(test_windows PRIVATE advapi32 shell32)
add_dependencies(test_windows PPPagSeguro BTSerial lookup_forward ordinal_sdk browser_standin)
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/import_patch_fixtures/CMakeLists.txt)
  set(IMPORT_PATCH_PE_DIR ${win_out})
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/import_patch_fixtures
                   ${CMAKE_BINARY_DIR}/import_patch_fixtures)
endif()

# windows_test(<name> <gtest filter> [ENV var=value...])
function(windows_test name filter)
  cmake_parse_arguments(W "" "" "ENV" ${ARGN})
  add_test(NAME windows_${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:test_windows>
                   --gtest_filter=${filter})
  set_tests_properties(windows_${name} PROPERTIES LABELS windows TIMEOUT 300
                       ENVIRONMENT "${W_ENV}")
endfunction()

set(english LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE=)
# Everything that can share one process.
windows_test(paths "-*Fresh*:LanguageFlag.*" ENV ${english})
windows_test(language_pt "LanguageFlag.*"
             ENV LANG=pt_BR.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= TARVO_TEST_EXPECT_LANGUAGE=pt-BR)
windows_test(language_en "LanguageFlag.*" ENV ${english} TARVO_TEST_EXPECT_LANGUAGE=en-US)
# One process each.
foreach(t SlowCustomerApprovedThenRefunded CancelEndsTheCardWait StalledAnswerEndsAfterFourChecks)
  windows_test(${t} "Cases/FreshPayment.*/${t}" ENV ${english})
endforeach()
foreach(t OrdinalOnlyLookupIsNotPatched BtSerialMissing)
  windows_test(${t} "Cases/FreshInstall.*/${t}" ENV ${english})
endforeach()
