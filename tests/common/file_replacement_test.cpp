// A file replaced through a temporary file beside it: the old contents
// stay until the new ones are whole, and nothing else is left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_replacement.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"

namespace kernel {
namespace {

namespace fs = std::filesystem;

// Replaces files in fresh temporary folders and checks the contents, the error texts and the names
// left in the folder. The order is open, write, commit: until the commit a reader of the path
// still gets the old contents, and a replacement destroyed without one leaves them there.
// Directory iteration has no fixed order, so the lists of names are compared only where a single
// entry is expected.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// How a replacement ends: by a commit, by destruction without one, or by a commit after a failure
// was noted.
enum class ending { committed, abandoned, failed_write };

struct replace_case {
  const char* name;
  ending end;
  std::string left;  // the file's contents afterwards
};

TEST(FileReplacement, TheOldFileStaysUntilTheNewOneIsWhole) {
  const replace_case cases[] = {{"committed", ending::committed, "new"},
                                {"abandoned", ending::abandoned, "old"},
                                {"failed_write", ending::failed_write, "old"}};
  for (const replace_case& c : cases) {
    const test::scoped_directory dir;
    const std::string path = dir.file("out.txt");
    std::ofstream(path) << "old";
    // Mode 0640 is set by hand, whatever the umask gave, so that the last check can tell that the
    // new file took over the old one's mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string why;
    {
      // The inner block destroys the replacement before the checks below; for the abandoned case
      // that destruction is what is tested.
      file_replacement file(path);
      ASSERT_TRUE(file.is_open()) << c.name << ": " << file.error();
      ASSERT_TRUE(file.write("new"));
      EXPECT_EQ(test::read_file(path), "old") << c.name << ": not yet in place";
      // The write itself succeeded, so this shows that a failure noted later still makes the
      // commit keep the old file and return the error's text.
      if (c.end == ending::failed_write) file.note_failure(ENOSPC);
      if (c.end != ending::abandoned) why = file.commit();
    }
    EXPECT_EQ(test::read_file(path), c.left) << c.name;
    EXPECT_EQ(why, c.end == ending::failed_write ? "cannot write: No space left on device" : "") << c.name;
    EXPECT_EQ(names_in(dir.file("")), std::vector<std::string>{"out.txt"}) << c.name << ": no temporary file";
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << c.name << ": the mode of the file it replaced";
  }
}

// A name as long as a folder allows leaves no room for a temporary name
// made from it: a short one stands in.
TEST(FileReplacement, ANameAsLongAsAllowedIsWrittenToo) {
  const test::scoped_directory dir;
  // 250 + 4 = 254 bytes, one below the 255 that common file systems allow, so a suffix of two
  // bytes or more no longer fits.
  const std::string path = dir.file(std::string(250, 'n') + ".gdl");
  file_replacement file(path);
  ASSERT_TRUE(file.is_open()) << file.error();
  ASSERT_TRUE(file.write("graph"));
  EXPECT_EQ(file.commit(), "");
  EXPECT_EQ(test::read_file(path), "graph");
  EXPECT_EQ(names_in(dir.file("")).size(), 1U);
}

TEST(FileReplacement, ANamedTemporaryFileAndAFolderThatIsNoFile) {
  const test::scoped_directory dir;
  const std::string path = dir.file("out.svg");
  file_replacement file(path, ".part-1");
  ASSERT_TRUE(file.is_open());
  // Looked up before the commit: the temporary file exists from the opening on, though nothing was
  // written.
  EXPECT_TRUE(fs::exists(file_replacement::temporary_path(path, ".part-1")));
  EXPECT_EQ(file.commit(), "");
  EXPECT_EQ(names_in(dir.file("")), std::vector<std::string>{"out.svg"});

  // The empty name gives the folder itself. The refusal comes at construction, and its text starts
  // with the path, which the commit's error above does not have.
  const file_replacement folder(dir.file(""));
  EXPECT_FALSE(folder.is_open());
  EXPECT_EQ(folder.error(), dir.file("") + ": cannot write: Is a directory");
}

}  // namespace
}  // namespace kernel
