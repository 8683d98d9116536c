// The descriptor the host reads and the init entry's choice of database.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "plugin/plugin.h"
#include "tests/support/test_host.h"

namespace {

// The three entries are compared as pointers, so the descriptor must hold these very functions,
// while the texts are compared by content and must match to the last newline.
TEST(Descriptor, HoldsTheEntriesAndTexts) {
  EXPECT_EQ(PLUGIN.interface_version, 70);
  EXPECT_EQ(PLUGIN.plugin_flags, 0);
  EXPECT_EQ(PLUGIN.init_entry, &plugin_init);
  EXPECT_EQ(PLUGIN.term_entry, &plugin_term);
  EXPECT_EQ(PLUGIN.run_entry, &plugin_run);
  EXPECT_STREQ(PLUGIN.comment_text, "Corvane Research Labs - Vessir's Grapher");
  EXPECT_STREQ(PLUGIN.help_text, "[ Corvane Research Labs - Vessir's Grapher ]\n\n\n\n");
  EXPECT_STREQ(PLUGIN.menu_name, "qTRELL");
  EXPECT_STREQ(PLUGIN.hotkey, "Alt-3");
}

// The expected return value of plugin_init also selects the expected message: 1 goes with silence,
// 0 with a line that quotes the processor name.
struct init_case {
  const char* processor;
  std::int32_t accepted;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const init_case& c, std::ostream* out) { *out << c.processor; }

class PluginInit : public testing::TestWithParam<init_case> {};

// The database has to be in place before plugin_init runs, and it stays alive until the messages
// it collected have been compared.
TEST_P(PluginInit, AcceptsOnlyExactlyMetapc) {
  const init_case& c = GetParam();
  const test::scoped_database db(
      kernel::database::from_items({test::code(0x1000, 1, "retn")}, {}, c.processor));
  EXPECT_EQ(plugin_init(), c.accepted);
  const std::string expected_message =
      c.accepted ? "" : std::string("[!] Detected an incompatible non-metapc CPU type: ") + c.processor + "\n";
  EXPECT_EQ(db.state().messages, expected_message);
}

// The refused names show that the match is on the whole name and on its case: "metapc2" only
// begins with the accepted name, "METAPC" differs only in case, and the empty name is refused too.
INSTANTIATE_TEST_SUITE_P(Processors, PluginInit,
                         testing::Values(init_case{"metapc", 1}, init_case{"METAPC", 0},
                                         init_case{"metapc2", 0}, init_case{"arm", 0},
                                         init_case{"", 0}));

TEST(PluginInit, ReadsAProcessorNameThatFillsTheField) {
  // The longest name the record holds, with its NUL.
  const std::string longest(sizeof host_database_info.processor - 1, 'x');
  const test::scoped_database db(kernel::database::from_items({}, {}, longest));
  EXPECT_EQ(plugin_init(), 0);
  EXPECT_EQ(db.state().messages, "[!] Detected an incompatible non-metapc CPU type: " + longest + "\n");
}

}  // namespace
