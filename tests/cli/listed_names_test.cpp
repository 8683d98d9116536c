// Names that would break a listing's one line per function: control bytes
// are written as \xNN and backslashes doubled; blanks and other bytes stay.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli/run_qtrell.h"

namespace {

struct name_case {
  std::string json;    // the name as the database file spells it
  std::string listed;  // as the listings print it
};

const std::vector<name_case> names = {
    {"two\\nlines", "two\\x0alines"},
    {"tab\\there\\r", "tab\\x09here\\x0d"},
    {"back\\\\slash", "back\\\\slash"},
    {"del\\u007f\\u0001", "del\\x7f\\x01"},
    {"a blank name ", "a blank name "},
    {"\\u00e9t\\u00e9", "\xe9t\xe9"},
};

// One function per name, each a single "retn" at 0x1000, 0x1001, ...
std::string database_text() {
  std::string functions;
  std::string items;
  for (std::size_t i = 0; i < names.size(); ++i) {
    char start[16];
    char end[16];
    std::snprintf(start, sizeof start, "0x%zx", 0x1000 + i);
    std::snprintf(end, sizeof end, "0x%zx", 0x1001 + i);
    const std::string separator = i == 0 ? "" : ",";
    functions += separator + "{\"start\": \"" + start + "\", \"end\": \"" + end + "\", \"name\": \"" + names[i].json + "\"}";
    items += separator + "{\"ea\": \"" + start + "\", \"size\": 1, \"bytes\": \"c3\", \"mnemonic\": \"retn\"}";
  }
  return "{\"processor\": \"metapc\", \"functions\": [" + functions + "], \"items\": [" + items + "]}";
}

TEST(ListedNames, KeepEachFunctionOnOneLine) {
  const test::scoped_directory dir;
  const std::string path = dir.file("names.json");
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(database_text().c_str(), file);
  std::fclose(file);

  const test::command_result functions = test::run_qtrell({"functions", path});
  const test::command_result fingerprints = test::run_qtrell({"fingerprint", path});
  ASSERT_EQ(functions.status, 0) << functions.err;
  ASSERT_EQ(fingerprints.status, 0) << fingerprints.err;
  std::string expected_functions;
  for (std::size_t i = 0; i < names.size(); ++i) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%08zx %08zx ", 0x1000 + i, 0x1001 + i);
    expected_functions += prefix + names[i].listed + "\n";
  }
  EXPECT_EQ(functions.out, expected_functions);

  // "retn" alone: the CRC-32 of c3 and the MD5 of "retn", as for any one-byte return.
  std::string expected_fingerprints;
  for (std::size_t i = 0; i < names.size(); ++i) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%08zx d06f7c87 02677669c82bc92597ebd4106dde552a ", 0x1000 + i);
    expected_fingerprints += prefix + names[i].listed + "\n";
  }
  EXPECT_EQ(fingerprints.out, expected_fingerprints);
}

TEST(ListedNames, TheHelpSaysHow) {
  for (const char* command : {"functions", "fingerprint"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(test::run_qtrell({command, "--help"}).out.find("written as \\xNN"), std::string::npos);
  }
}

}  // namespace
