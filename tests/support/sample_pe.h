// The bundled sample's 32-bit PE, which the mingw-w64 cross compiler
// builds. A native build may go without it (QTRELL_WITH_MINGW=OFF): a test
// that needs the PE then skips, saying why, and a test that reads it among
// other files goes on with the others. The test program's CMake passes
// QTRELL_SAMPLE_PE, empty when there is no PE.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace test {

inline constexpr bool have_sample_pe = sizeof(QTRELL_SAMPLE_PE) > 1;
inline const std::string sample_pe = QTRELL_SAMPLE_PE;

inline constexpr const char* NO_SAMPLE_PE =
    "needs the sample PE, which a build configured with QTRELL_WITH_MINGW=OFF has not";

// The paths this build has: those given, but for the empty ones that stand
// for the PE and its copies when there is none.
inline std::vector<std::string> built(std::initializer_list<std::string> paths) {
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    if (!path.empty()) kept.push_back(path);
  }
  return kept;
}

}  // namespace test

// Ends the running test as skipped when the build has no sample PE.
#define QTRELL_SKIP_WITHOUT_SAMPLE_PE() \
  if (!test::have_sample_pe) GTEST_SKIP() << test::NO_SAMPLE_PE
