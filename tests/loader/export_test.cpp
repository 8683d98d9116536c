// qtrell functions and qtrell export on the samples; loading an export
// gives the same graphs and fingerprints as the binary itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "loader/function_ends.h"
#include "kernel/database_file.h"
#include "tests/loader/sample_files.h"
#include "tests/cli/run_qtrell.h"
#include "tests/support/test_host.h"

namespace {

const std::vector<std::string> samples = test::built({test::sample_pe, test::sample_elf, test::stripped_pe});

TEST(FunctionsCommand, ListsStartEndAndNameOfEachFunction) {
  for (const std::string& sample : samples) {
    SCOPED_TRACE(sample);
    kernel::database db = test::load_or_fail(sample);
    kernel::binary::settle_function_ends(db);
    std::string expected;
    for (const kernel::function& f : db.functions) {
      char line[600];
      std::snprintf(line, sizeof line, "%08x %08x %s\n", f.start, f.end, f.name.c_str());
      expected += line;
    }
    const test::command_result result = test::run_qtrell({"functions", sample});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected);
    EXPECT_GT(db.functions.size(), 5u);
  }
}

TEST(ExportCommand, TheExportLoadsAsTheSameDatabase) {
  const test::scoped_directory out;
  for (const std::string& sample : samples) {
    SCOPED_TRACE(sample);
    const test::command_result exported = test::run_qtrell({"export", sample, "--output", out.file("db.json")});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "");
    kernel::loaded_database reloaded = kernel::load_database_file(out.file("db.json"));
    ASSERT_TRUE(reloaded) << reloaded.error;

    kernel::database binary = test::load_or_fail(sample);
    kernel::binary::settle_function_ends(binary);
    EXPECT_EQ(reloaded.db->processor, binary.processor);
    EXPECT_EQ(reloaded.db->cursor, binary.cursor);
    EXPECT_EQ(reloaded.db->functions, binary.functions);
    std::size_t items = 0;
    for (const kernel::item* x = binary.item_after(0); x != nullptr; x = binary.item_after(x->ea), ++items) {
      const kernel::item* same = reloaded.db->item_at(x->ea);
      ASSERT_NE(same, nullptr) << x->ea;
      EXPECT_EQ(reloaded.db->record_of(*same), binary.record_of(*x)) << x->ea;
    }
    EXPECT_GT(items, 100u);
  }
}

TEST(ExportCommand, WritesToStandardOutputWithoutOutput) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::command_result result = test::run_qtrell({"export", test::sample_pe});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.starts_with("{")) << result.out.substr(0, 40);
  EXPECT_EQ(result.err, "");
}

// The export is written privately first; the file it leaves is as readable
// as any new file under the user's umask.
TEST(ExportCommand, TheWrittenFileHasTheModeOfANewFile) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::scoped_directory out;
  const std::string path = out.file("db.json");
  ASSERT_EQ(test::run_qtrell({"export", test::sample_pe, "--output", path}).status, 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat written {};
  ASSERT_EQ(::stat(path.c_str(), &written), 0);
  EXPECT_EQ(written.st_mode & 0777, 0666 & ~mask);
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(directory.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A device cannot be renamed over: the export writes into it as it is, and
// a device that takes nothing gives one error line. The devices are reached
// through a link, so that no mistake can replace one.
TEST(ExportCommand, WritesIntoADeviceAsItIs) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  struct device_case {
    const char* device;
    int status;
    const char* error;  // after "qtrell: PATH: "; "" for none
  };
  for (const device_case& c : {device_case{"/dev/null", 0, ""},
                               device_case{"/dev/full", 2, "cannot write: No space left on device"}}) {
    SCOPED_TRACE(c.device);
    const test::scoped_directory out;
    const std::string link = out.file("device");
    ASSERT_EQ(::symlink(c.device, link.c_str()), 0);
    const test::command_result result = test::run_qtrell({"export", test::sample_pe, "--output", link});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, *c.error == '\0' ? "" : "qtrell: " + link + ": " + c.error + "\n");
    struct stat linked {};
    ASSERT_EQ(::lstat(link.c_str(), &linked), 0);
    EXPECT_TRUE(S_ISLNK(linked.st_mode));
    EXPECT_EQ(names_in(out.file("")), std::vector<std::string>{"device"});
  }
}

// Through symbolic links the export replaces the file at their end, and the
// links stay as they were: to an existing file, to one not there yet, and
// through a chain of relative links.
TEST(ExportCommand, WritesTheFileAtTheEndOfSymbolicLinks) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  struct link_case {
    const char* name;
    bool target_exists;
    bool chained;  // output -> middle -> db.json rather than output -> db.json
  };
  for (const link_case& c : {link_case{"to_a_file", true, false}, link_case{"dangling", false, false},
                             link_case{"chained", true, true}}) {
    SCOPED_TRACE(c.name);
    const test::scoped_directory out;
    const std::string target = out.file("db.json");
    if (c.target_exists) {
      std::FILE* old = std::fopen(target.c_str(), "w");
      ASSERT_NE(old, nullptr);
      std::fputs("old", old);
      std::fclose(old);
    }
    std::vector<std::string> expected_names = {"db.json", "output"};
    if (c.chained) {
      ASSERT_EQ(::symlink("db.json", out.file("middle").c_str()), 0);
      ASSERT_EQ(::symlink("middle", out.file("output").c_str()), 0);
      expected_names.push_back("middle");
    } else {
      ASSERT_EQ(::symlink("db.json", out.file("output").c_str()), 0);
    }
    const test::command_result result = test::run_qtrell({"export", test::sample_pe, "--output", out.file("output")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    struct stat linked {};
    ASSERT_EQ(::lstat(out.file("output").c_str(), &linked), 0);
    EXPECT_TRUE(S_ISLNK(linked.st_mode));
    EXPECT_TRUE(test::read_file(target).starts_with("{")) << test::read_file(target).substr(0, 20);
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names_in(out.file("")), expected_names);
  }
}

// Links that go round in a loop lead to no file: one error line.
TEST(ExportCommand, ALinkLoopIsOneErrorLine) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::scoped_directory out;
  ASSERT_EQ(::symlink("b", out.file("a").c_str()), 0);
  ASSERT_EQ(::symlink("a", out.file("b").c_str()), 0);
  const test::command_result result = test::run_qtrell({"export", test::sample_pe, "--output", out.file("a")});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "qtrell: " + out.file("a") + ": cannot write: Too many levels of symbolic links\n");
  EXPECT_EQ(names_in(out.file("")), (std::vector<std::string>{"a", "b"}));
}

// A write that fails half way through, here at the file-size limit, leaves
// the file that was there as it was, and no temporary file beside it.
TEST(ExportCommand, AFailedWriteLeavesNothingBehind) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::scoped_directory out;
  const std::string path = out.file("db.json");
  {
    std::FILE* old = std::fopen(path.c_str(), "w");
    ASSERT_NE(old, nullptr);
    std::fputs("old", old);
    std::fclose(old);
  }
  // 16 blocks of at least 512 bytes, far less than the export.
  const test::command_result result = test::run_qtrell(
      {"export", test::sample_pe, "--output", path}, {.standard_output = "", .shell_setup = "ulimit -f 16\ntrap '' XFSZ"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "qtrell: " + path + ": cannot write: File too large\n");
  EXPECT_EQ(test::read_file(path), "old");
  EXPECT_EQ(names_in(out.file("")), std::vector<std::string>{"db.json"});
}

TEST(ExportCommand, AFailedWriteToStandardOutputIsOneErrorLine) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::command_result result =
      test::run_qtrell({"export", test::sample_pe}, {.standard_output = "/dev/full", .shell_setup = ""});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "qtrell: cannot write to standard output: No space left on device\n");
}

// Every function's fingerprints; the graphs of the entry point and of the
// sample's own functions (loading a large export takes its time).
TEST(ExportCommand, FingerprintsAndGraphsOfTheExportAreTheBinarys) {
  const test::scoped_directory out;
  struct sample {
    std::string path;
    std::string listed;  // the unstripped sample, whose symbols say where its functions are
    std::string prefix;  // of the C names in the symbols
  };
  for (const sample& s : {sample{test::sample_pe, test::sample_pe, "_"}, sample{test::sample_elf, test::sample_elf, ""},
                          sample{test::stripped_pe, test::sample_pe, "_"}}) {
    if (s.path.empty()) continue;  // no sample PE in this build
    SCOPED_TRACE(s.path);
    const std::string exported = out.file("db.json");
    ASSERT_EQ(test::run_qtrell({"export", s.path, "--output", exported}).status, 0);
    const test::command_result from_binary = test::run_qtrell({"fingerprint", s.path});
    const test::command_result from_export = test::run_qtrell({"fingerprint", exported});
    EXPECT_EQ(from_binary.status, 0) << from_binary.err;
    EXPECT_EQ(from_export.status, 0) << from_export.err;
    EXPECT_EQ(from_export.out, from_binary.out);

    std::vector<std::vector<std::string>> selections = {{}};  // the entry point
    const auto symbols = test::nm_listing(s.listed);
    for (const char* name : {"main", "sum_to", "classify", "weekday_hours", "find_char"}) {
      char address[16];
      std::snprintf(address, sizeof address, "0x%x", symbols.at(s.prefix + name).address);
      selections.push_back({"--address", address});
    }
    for (const auto& selection : selections) {
      std::vector<std::string> a = {"graph", s.path, "--output", out.file("a.gdl")};
      std::vector<std::string> b = {"graph", exported, "--output", out.file("b.gdl")};
      a.insert(a.end(), selection.begin(), selection.end());
      b.insert(b.end(), selection.begin(), selection.end());
      const test::command_result drawn = test::run_qtrell(a);
      const test::command_result redrawn = test::run_qtrell(b);
      const std::string which = selection.empty() ? "entry" : selection[1];
      EXPECT_EQ(drawn.status, 0) << which << drawn.err;
      EXPECT_EQ(redrawn.status, 0) << which << redrawn.err;
      EXPECT_EQ(test::read_file(out.file("b.gdl")), test::read_file(out.file("a.gdl"))) << which;
    }
  }
}

}  // namespace
