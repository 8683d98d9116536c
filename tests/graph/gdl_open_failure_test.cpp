// A graph file that cannot be opened: one message, no file, no viewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/graph/writer_run.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"

namespace {

TEST(gdl_writer_open_failure, shows_one_message_and_writes_nothing) {
  // Only the temporary file's path is used, as a unique prefix; concat adds the suffix without a
  // separator, naming a sibling of that file.
  const std::filesystem::path missing_folder =
      std::filesystem::path(test::scoped_temp_file().path()).concat(".no-such-folder");
  const std::string path = (missing_folder / "graph.gdl").string();
  const test::graph_run run = test::write_graph(
      path, {test::code(0x401000, 1, "retn")}, {test::function(0x401000, 0x401001)});
  // Equality with the whole text also rules out a second message.
  EXPECT_EQ(run.messages, "graph> Failed to open " + path + " for writing.\n");
  EXPECT_TRUE(run.shown_graphs.empty());
  EXPECT_FALSE(std::filesystem::exists(missing_folder));
}

}  // namespace
