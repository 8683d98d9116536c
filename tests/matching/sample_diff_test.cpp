// The bundled sample against a copy with sum_to and main edited and
// count_vowels added, natively and as a 32-bit PE, with symbols and
// stripped: exactly those are changed and added, every other function is
// paired with itself and identical.
//
// A stripped build has no symbols to name its functions, so its functions
// are named here by the build with symbols. Where the loader cannot find a
// stripped function's bounds as the symbols give them (main, reached only
// through a pointer, then runs on from the function before it), that
// function's outcome says nothing about the matching and is not checked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/run_qtrell.h"
#include "tests/support/case_name.h"
#include "tests/support/sample_pe.h"
#include "tests/support/json_lines.h"

namespace {

using test::run_qtrell;

const std::string files = QTRELL_MATCHING_TEST_FILES;

struct build_pair {
  const char* name;
  std::string old_path;
  std::string new_path;
  std::string old_named;  // the same builds with their symbols
  std::string new_named;
  std::string prefix;     // what the compiler puts before a C name
};

void PrintTo(const build_pair& c, std::ostream* out) { *out << c.name; }

using test::json_lines;

struct listed_function {
  std::string end;
  std::string name;
};

// start -> end and name, from `qtrell functions --json`.
std::map<std::string, listed_function> listing(const std::string& path) {
  const test::command_result result = run_qtrell({"functions", path, "--json"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::map<std::string, listed_function> functions;
  for (const nlohmann::json& f : json_lines(result.out)) functions[f["start"]] = {f["end"], f["name"]};
  return functions;
}

// The functions of a build found with the bounds its symbols give, named by
// the symbols.
std::map<std::string, std::string> intact_names(const std::string& path, const std::string& named) {
  const auto found = listing(path);
  std::map<std::string, std::string> names;
  for (const auto& [start, f] : listing(named)) {
    const auto same = found.find(start);
    if (same != found.end() && same->second.end == f.end) names[start] = f.name;
  }
  return names;
}

class SampleDiff : public testing::TestWithParam<build_pair> {};

TEST_P(SampleDiff, FindsTheEditsAndNothingElse) {
  const build_pair& c = GetParam();
  if (c.old_named.empty()) GTEST_SKIP() << test::NO_SAMPLE_PE;
  const auto old_names = intact_names(c.old_path, c.old_named);
  const auto new_names = intact_names(c.new_path, c.new_named);
  const std::set<std::string> changed = {c.prefix + "sum_to", c.prefix + "main"};
  const std::string added = c.prefix + "count_vowels";

  const test::command_result result = run_qtrell({"diff", c.old_path, c.new_path, "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<nlohmann::json> entries = json_lines(result.out);
  ASSERT_FALSE(entries.empty());

  // Functions intact on both sides are checked, and the added one where it is.
  std::set<std::string> checkable;
  if (std::any_of(new_names.begin(), new_names.end(), [&](const auto& n) { return n.second == added; })) {
    checkable.insert(added);
  }
  for (const auto& [start, name] : old_names) {
    if (std::any_of(new_names.begin(), new_names.end(), [&](const auto& n) { return n.second == name; })) {
      checkable.insert(name);
    }
  }
  std::set<std::string> checked;
  std::size_t stubs = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const nlohmann::json& e = entries[i];
    const std::string kind = e["kind"];
    const auto old_name = e["old"].is_null() ? old_names.end() : old_names.find(e["old"]["start"]);
    const auto new_name = e["new"].is_null() ? new_names.end() : new_names.find(e["new"]["start"]);
    const std::string name = old_name != old_names.end()   ? old_name->second
                             : new_name != new_names.end() ? new_name->second
                                                           : "";
    if (!checkable.contains(name)) continue;
    checked.insert(name);
    // An import stub is named after its import: "puts", or "j_" and the
    // import whose slot ("__imp__puts") it jumps through.
    const std::string import = e.value("import", "");
    const std::string plain = name.starts_with("j_") ? name.substr(2) : name;
    const bool stub = !import.empty() && import.ends_with(plain);
    stubs += stub ? 1u : 0u;
    if (name == added) {
      EXPECT_EQ(kind, "only_new");
    } else {
      EXPECT_EQ(kind, changed.contains(name) ? "changed" : stub ? "stub" : "identical") << name;
      ASSERT_NE(new_name, new_names.end()) << name << " is " << kind;
      EXPECT_EQ(new_name->second, name) << "paired with the wrong function";
    }
  }
  // Every checkable function was met, among them an edited one.
  EXPECT_EQ(checked, checkable);
  EXPECT_TRUE(checked.contains(c.prefix + "sum_to"));
  EXPECT_GT(stubs, 0u) << "the imports' stubs are paired as stubs";
}

INSTANTIATE_TEST_SUITE_P(
    Builds, SampleDiff,
    testing::Values(build_pair{"elf", QTRELL_SAMPLE_ELF, files + "/edited.elf", QTRELL_SAMPLE_ELF,
                               files + "/edited.elf", ""},
                    build_pair{"pe", QTRELL_SAMPLE_PE, files + "/edited.exe", QTRELL_SAMPLE_PE,
                               files + "/edited.exe", "_"},
                    build_pair{"stripped_elf", files + "/sample_stripped.elf", files + "/edited_stripped.elf",
                               QTRELL_SAMPLE_ELF, files + "/edited.elf", ""},
                    build_pair{"stripped_pe", files + "/sample_stripped.exe", files + "/edited_stripped.exe",
                               QTRELL_SAMPLE_PE, files + "/edited.exe", "_"}),
    test::case_name{});

}  // namespace
