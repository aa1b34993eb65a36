# tarvo_module(<target> <folder> DEPS ...)
# A static library made of every .cpp in <folder>, plus <folder>/posix or
# <folder>/win32 for the platform at hand. Headers are included as
# "folder/name.hpp" from src/.
# With OBJECT, an object library instead: its objects are always part of the
# link, wherever it stands on the link line.
function(tarvo_module target dir)
  cmake_parse_arguments(M "OBJECT" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(WIN32)
    file(GLOB psrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/win32/*.cpp)
  else()
    file(GLOB psrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/posix/*.cpp)
  endif()
  list(APPEND srcs ${psrcs})
  if(NOT srcs)
    set(stub ${CMAKE_BINARY_DIR}/generated/${target}_empty.cpp)
    file(WRITE ${stub} "// ${dir} has no sources yet\n")
    list(APPEND srcs ${stub})
  endif()
  if(M_OBJECT)
    add_library(${target} OBJECT ${srcs})
  else()
    add_library(${target} STATIC ${srcs})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${M_DEPS})
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
endfunction()

# tarvo_unit_test(<module> LIBS <libraries...>
#                 [SOURCES <files under tests/unit...>]
#                 [DEFINITIONS <NAME=value...>] [DEPENDS <targets...>])
# One GoogleTest executable, test_<module>, of every .cpp in tests/unit/<module>
# plus the shared helpers named in SOURCES. Everything the test needs is said
# here: the libraries it links (LIBS, required), the fixture paths compiled
# into it (DEFINITIONS) and the fixture targets built before it (DEPENDS).
function(tarvo_unit_test module)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT T_LIBS)
    message(FATAL_ERROR "tarvo_unit_test(${module}): name the libraries it links (LIBS)")
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/${module}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  list(TRANSFORM T_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/tests/unit/)
  add_executable(test_${module} ${srcs} ${T_SOURCES})
  target_include_directories(test_${module} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
  target_link_libraries(test_${module} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${module} PRIVATE ${T_DEFINITIONS})
  if(T_DEPENDS)
    add_dependencies(test_${module} ${T_DEPENDS})
  endif()
  # A test that hangs fails on its own instead of holding the whole run.
  gtest_discover_tests(test_${module} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 600)
endfunction()
