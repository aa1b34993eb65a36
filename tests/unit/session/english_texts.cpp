// The shell's language is fixed once per process from LANGUAGE. These tests
// read the English texts, unless the process was started to check the
// Portuguese ones (see language_test.cpp).
#include <cstdlib>

namespace {
const bool kLanguageSet = [] {
  const char* wanted = std::getenv("TARVO_TEST_LANGUAGE");
  return ::setenv("LANGUAGE", wanted ? wanted : "en_US", 1) == 0;
}();
}  // namespace
