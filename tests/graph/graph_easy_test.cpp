// The reader the graph tests lean on must refuse what it should, or their
// acceptance checks would prove nothing.
#include "tests/graph/graph_easy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/graph/writer_run.h"
#include "tests/support/temp_path.h"

namespace {

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(graph_easy, accepts_a_small_graph_and_refuses_a_label_ended_early) {
  const test::scoped_temp_file output;
  write_text(output.path(),
             "graph:\n{\n\tnode: { title: \"a\" label: \"say \\\"hi\\\"\" }\n}\n");
  EXPECT_TRUE(test::graph_easy_accepts(output.path()));
  write_text(output.path(), "graph:\n{\n\tnode: { title: \"a\" label: \"say \"hi\"\" }\n}\n");
  EXPECT_FALSE(test::graph_easy_accepts(output.path()));
}

}  // namespace
