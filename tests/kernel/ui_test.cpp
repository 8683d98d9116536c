// The dispatcher's messages and current address, and the host's files and
// viewer.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "tests/support/test_host.h"

namespace {

TEST(ui_current_address, counts_each_query_and_reports_the_address) {
  const test::scoped_database db({}, {}, test::quiet_ui(0x401000));
  // Starts as a value that is not expected, so a request that wrote nothing would fail the test.
  addr_t ea = 0;
  host_ui(ui_current_address, &ea);
  EXPECT_EQ(ea, 0x401000u);
  host_ui(ui_current_address, &ea);
  EXPECT_EQ(kernel::host().current_address_queries, 2);
}

TEST(ui_current_address, is_no_addr_without_one) {
  const test::scoped_database db;
  addr_t ea = 0;
  host_ui(ui_current_address, &ea);
  EXPECT_EQ(ea, NO_ADDR);
  // A query that finds no address is counted like one that does.
  EXPECT_EQ(kernel::host().current_address_queries, 1);
}

TEST(ui_messages, are_logged_as_formatted_and_boxes_end_with_a_line_feed) {
  const test::scoped_database db;
  show_message("[!] %s %08x%c", "cpu", 0x1fu, '\n');
  show_warning("at\n\n          0x%08x\n", 0xabcu);
  // The message is logged exactly as formatted. The warning gets a line feed of its own even
  // though its text already ends with one, hence the two at the end.
  EXPECT_EQ(kernel::host().messages, "[!] cpu 0000001f\nat\n\n          0x00000abc\n\n");
}

TEST(ui_messages, are_echoed_to_standard_error_only_when_asked) {
  kernel::ui_settings echoing = test::quiet_ui();
  echoing.echo_messages = true;
  {
    const test::scoped_database db({}, {}, echoing);
    ::testing::internal::CaptureStderr();
    show_message("%d%%", 50);
    show_warning("no %s", "function");
    // Only the warning is closed with a line feed, so the message before it runs straight into it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "50%no function\n");
  }
  const test::scoped_database quiet;
  ::testing::internal::CaptureStderr();
  show_message("hidden");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Echoing decides only about standard error; the log is kept either way.
  EXPECT_EQ(kernel::host().messages, "hidden");
}

TEST(ui_dispatcher, answers_zero_to_an_unknown_request) {
  const test::scoped_database db;
  EXPECT_EQ(host_ui(99), 0);
}

// Points TMPDIR at a folder of the test process's own, so that temporary files land where the
// tests can look at them and are removed together. The process id in the name keeps test processes
// running at the same time apart.
class host_files : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before TMPDIR is set, since temp_directory_path reads that variable itself.
    folder = std::filesystem::temp_directory_path() /
             ("qtrell-kernel-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const char* old = std::getenv("TMPDIR");
    // Copied into a string, because the pointer from getenv may no longer hold once setenv has
    // run. No value stands for a variable that was not set, which is not the same as an empty one.
    saved_tmpdir = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  void TearDown() override {
    // A variable that was not set before has to be removed again, not set to an empty text.
    if (saved_tmpdir) {
      ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::optional<std::string> saved_tmpdir;
};

TEST_F(host_files, temp_names_are_new_empty_private_files_in_tmpdir) {
  const test::scoped_database db;
  std::array<char, 1024> first{};
  std::array<char, 1024> second{};
  EXPECT_EQ(host_temp_name(first.data()), first.data());
  host_temp_name(second.data());
  const std::filesystem::path path(first.data());
  EXPECT_EQ(path.parent_path(), folder);
  EXPECT_TRUE(path.filename().string().starts_with("qtrell-"));
  EXPECT_EQ(path.extension(), ".gdl");
  // The file has to exist already when the name is returned, so that no second caller can be given
  // the same one.
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  struct stat info {};
  ASSERT_EQ(::stat(first.data(), &info), 0);
  // The mask 077 covers the permission bits of group and others; none of them may be set.
  EXPECT_EQ(info.st_mode & 077, 0u);
  EXPECT_STRNE(first.data(), second.data());
}

TEST_F(host_files, temp_name_is_the_output_path_when_given) {
  kernel::ui_settings ui = test::quiet_ui();
  // Set before the database is installed, as the settings are handed over with it.
  ui.output_path = (folder / "out.gdl").string();
  const test::scoped_database db({}, {}, ui);
  std::array<char, 1024> name{};
  host_temp_name(name.data());
  EXPECT_EQ(std::string(name.data()), *ui.output_path);
}

TEST_F(host_files, print_through_gdl_printf_and_show_the_graph) {
  const test::scoped_database db;
  const std::string path = (folder / "graph.gdl").string();
  void* file = host_open_file(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  gdl_printf(file, "node: { title: \"%d\" label: \"%s\" }\n", 3, "a");
  // The file is closed before it is read back, because printed text may still sit in the stream's
  // buffer until then.
  EXPECT_EQ(host_close_file(file), 0);
  EXPECT_EQ(test::read_file(path), "node: { title: \"3\" label: \"a\" }\n");

  ::testing::internal::CaptureStdout();
  host_show_graph(path.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), path + "\n");
  EXPECT_EQ(kernel::host().shown_graphs, std::vector<std::string>{path});
  // The folder "no" was never made, so even opening for writing fails, and the caller gets a null
  // pointer.
  EXPECT_EQ(host_open_file((folder / "no" / "such.gdl").c_str(), "wb"), nullptr);
}

// The plug-in looks at no result of the file operations: the host keeps the
// first failure, a print that fails beyond the buffer or a close that
// fails on what was left in it, and shows no graph of that file.
TEST_F(host_files, a_failed_write_is_kept_and_the_graph_not_printed) {
  // Ten bytes fit in the stream's buffer, so the print succeeds and the failure shows at the
  // close. 200,000 bytes do not fit, so the print itself fails.
  for (const std::size_t length : {std::size_t{10}, std::size_t{200'000}}) {
    SCOPED_TRACE(length);
    // Installed anew for each length: the first failure is the one kept, so one left from the
    // short text would hide what the long text does.
    const test::scoped_database db;
    // On Linux every write to this device fails as if the disk were full.
    void* file = host_open_file("/dev/full", "wb");
    ASSERT_NE(file, nullptr);
    const std::string text(length, 'x');
    EXPECT_EQ(gdl_printf(file, "%s", text.c_str()) < 0, length > 100'000);
    const std::int32_t closed = host_close_file(file);
    // For the long text the result of the close is left open, since the failure has already been
    // reported by the print.
    if (length < 100'000) {
      EXPECT_NE(closed, 0);  // all of it was in the buffer
    }
    EXPECT_EQ(kernel::host().write_error, "/dev/full: cannot write: No space left on device");

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(host_show_graph("/dev/full"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
}

TEST(host_state, installing_a_database_shows_its_processor_and_resets_the_rest) {
  // Values left over from earlier work, which the installation below has to wipe out.
  kernel::host().messages = "old";
  kernel::host().forms_shown = 3;
  // A name of 300 characters is longer than the processor field, so it is cut to leave room for
  // the terminator.
  const test::scoped_database db(kernel::database::from_items({}, {}, std::string(300, 'p')));
  EXPECT_EQ(std::string(host_database_info.processor),
            std::string(sizeof host_database_info.processor - 1, 'p'));
  EXPECT_EQ(kernel::host().messages, "");
  EXPECT_EQ(kernel::host().forms_shown, 0);
  // Installed over the long name while the first database still exists: the short name must end
  // with its own terminator, or the rest of the p's would show behind it.
  const test::scoped_database arm(kernel::database::from_items({}, {}, "arm"));
  EXPECT_STREQ(host_database_info.processor, "arm");
}

}  // namespace
