// The shell's language is fixed once per process from LANGUAGE; these tests
// read the English texts.
#include <cstdlib>

namespace {
const bool kEnglish = [] { return ::setenv("LANGUAGE", "en_US", 1) == 0; }();
}  // namespace
