// The helper programs are found beside qtrell first, then in the other
// folders in turn; only an executable file counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/temp_path.h"
#include "viewer/sibling_program.h"

namespace {

enum class held { nothing, executable, plain_file };

struct lookup_case {
  const char* name;
  held beside;     // in the first folder
  held installed;  // in the second
  // An index into the test's folders: 0 for the first, 1 for the second. Where neither holds an
  // executable it is 0, as the first folder's path is still the answer.
  int found;       // the folder whose path is returned
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name.
void PrintTo(const lookup_case& c, std::ostream* out) { *out << c.name; }

void place(const std::string& path, held what) {
  if (what == held::nothing) return;
  std::ofstream(path) << "#!/bin/sh\n";
  // The mode is set after the write because the file must exist first. permissions() replaces the
  // whole mode, so the plain file has no execute bit left.
  const auto mode = what == held::executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read;
  std::filesystem::permissions(path, mode);
}

class FirstProgram : public testing::TestWithParam<lookup_case> {};

TEST_P(FirstProgram, TakesTheFirstExecutableElseNamesTheFirstFolder) {
  const test::scoped_directory dir;
  const std::vector<std::string> folders{dir.file("beside"), dir.file("installed")};
  for (const std::string& folder : folders) std::filesystem::create_directory(folder);
  place(folders[0] + "/qtrell-draw", GetParam().beside);
  place(folders[1] + "/qtrell-draw", GetParam().installed);
  // For BesideNotExecutable, the read-only file in folder 0 is passed over and the path in folder
  // 1 is expected.
  EXPECT_EQ(viewer::first_program("qtrell-draw", folders),
            folders[static_cast<std::size_t>(GetParam().found)] + "/qtrell-draw");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FirstProgram,
    testing::Values(lookup_case{"BesideOnly", held::executable, held::nothing, 0},
                    lookup_case{"Both", held::executable, held::executable, 0},
                    lookup_case{"InstalledOnly", held::nothing, held::executable, 1},
                    lookup_case{"BesideNotExecutable", held::plain_file, held::executable, 1},
                    lookup_case{"Neither", held::nothing, held::nothing, 0},
                    lookup_case{"NeitherExecutable", held::plain_file, held::plain_file, 0}),
    test::case_name{});

// An empty list has no first folder to name, so the answer is an empty string, not the bare
// program name.
TEST(FirstProgram, WithoutAFolderIsEmpty) { EXPECT_EQ(viewer::first_program("qtrell-draw", {}), ""); }

}  // namespace
