// The independent GDL reader: Graph::Easy (Debian's libgraph-easy-perl).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test {

// Success when graph-easy reads the GDL file at `path` without a word of
// complaint; a failure that says why otherwise, graph-easy missing included.
testing::AssertionResult graph_easy_accepts(const std::string& path);

}  // namespace test
