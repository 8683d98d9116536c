// qtrell diff --function NAME --view DIR on the bundled sample and its
// edited copy: sum_to's loop body adds squares now, so natively exactly one
// block is changed in OLD and one added in NEW; the PE's compiler also gives
// the edited function other registers and a saved ebx, which changes every
// block but the one that only jumps. An identical pair is all unchanged; a
// name that is no pair is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/cli/run_qtrell.h"
#include "tests/support/case_name.h"
#include "tests/support/sample_pe.h"

namespace {

using test::run_qtrell;

const std::string files = QTRELL_MATCHING_TEST_FILES;

// The fills the page gives blocks (see cli/diff_view.cpp).
const std::string unchanged_fill = "fill=\"#e8e8e8\"";
const std::string changed_fill = "fill=\"#ffd27f\"";
const std::string added_fill = "fill=\"#a8e6a1\"";

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

struct fill_counts {
  std::size_t unchanged = 0, changed = 0, added = 0;
  friend bool operator==(const fill_counts&, const fill_counts&) = default;
};

void PrintTo(const fill_counts& c, std::ostream* out) {
  *out << c.unchanged << " unchanged, " << c.changed << " changed, " << c.added << " added";
}

fill_counts fills_in(const std::string& svg) {
  return {count_of(svg, unchanged_fill), count_of(svg, changed_fill), count_of(svg, added_fill)};
}

std::size_t nodes_in_gdl(const std::filesystem::path& dir, const std::string& prefix) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".gdl")) return count_of(read_whole(entry.path()), "node: {");
  }
  ADD_FAILURE() << "no " << prefix << "*.gdl in " << dir;
  return 0;
}

// The page's data for its script: each side's blocks, each unchanged one
// paired with an unchanged block of the other side that pairs back, and
// the blocks of each change counted as the fills count them.
fill_counts check_page_data(const std::string& page, const std::string& side, const std::string& other) {
  const std::string open = "<script type=\"application/json\" id=\"page-data\">";
  const std::size_t start = page.find(open);
  if (start == std::string::npos) {
    ADD_FAILURE() << "no page data";
    return {};
  }
  const std::size_t text = start + open.size();
  const nlohmann::json data = nlohmann::json::parse(page.substr(text, page.find("</script>", text) - text));
  std::map<std::string, std::string> partners_back;
  for (const auto& block : data.at(other).at("blocks")) {
    if (!block.at("partner").is_null()) partners_back[block.at("partner").get<std::string>()] = block.at("id");
  }
  fill_counts counts;
  for (const auto& block : data.at(side).at("blocks")) {
    const std::string change = block.at("change");
    const std::string id = block.at("id");
    EXPECT_EQ(change == "unchanged", !block.at("partner").is_null()) << side << " " << id;
    if (!block.at("partner").is_null()) {
      EXPECT_EQ(partners_back[id], block.at("partner")) << side << " " << id;
    }
    EXPECT_FALSE(block.at("lines").empty()) << side << " " << id << " has no instructions";
    (change == "unchanged" ? counts.unchanged : change == "changed" ? counts.changed : counts.added) += 1;
  }
  return counts;
}

struct view_case {
  const char* name;
  std::string old_path, new_path;
  std::string function;
  std::size_t edited;  // blocks changed in OLD and as many added in NEW
};

void PrintTo(const view_case& c, std::ostream* out) { *out << c.name; }

class DiffView : public testing::TestWithParam<view_case> {};

TEST_P(DiffView, ColoursTheBlocksOfBothSides) {
  const view_case& c = GetParam();
  if (c.old_path.empty()) GTEST_SKIP() << test::NO_SAMPLE_PE;
  const test::scoped_directory dir;
  const std::string view_dir = dir.file("view");
  const test::command_result result =
      run_qtrell({"diff", c.old_path, c.new_path, "--function", c.function, "--view", view_dir});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string page_path = view_dir + "/" + c.function + ".html";
  EXPECT_EQ(result.out, page_path + "\n");

  const std::string page = read_whole(page_path);
  ASSERT_EQ(count_of(page, "<svg"), 2u);
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
  const std::size_t second = page.find("<svg", page.find("<svg") + 1);
  const fill_counts old_fills = fills_in(page.substr(0, second));
  const fill_counts new_fills = fills_in(page.substr(second));

  const std::size_t old_nodes = nodes_in_gdl(view_dir, "old-");
  const std::size_t new_nodes = nodes_in_gdl(view_dir, "new-");
  ASSERT_GT(old_nodes, 1u);
  const std::size_t edited = c.edited;
  EXPECT_EQ(old_fills, (fill_counts{old_nodes - edited, edited, 0}));
  EXPECT_EQ(new_fills, (fill_counts{new_nodes - edited, 0, edited}));
  EXPECT_EQ(check_page_data(page, "old", "new"), old_fills);
  EXPECT_EQ(check_page_data(page, "new", "old"), new_fills);
  // The title names both functions at their addresses.
  EXPECT_NE(page.find("<title>OLD " + c.function + " at "), std::string::npos);
  EXPECT_NE(page.find(" NEW " + c.function + " at "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, DiffView,
    testing::Values(view_case{"elf_edited", QTRELL_SAMPLE_ELF, files + "/edited.elf", "sum_to", 1},
                    view_case{"pe_edited", QTRELL_SAMPLE_PE, files + "/edited.exe", "_sum_to", 4},
                    view_case{"elf_identical", QTRELL_SAMPLE_ELF, files + "/edited.elf", "classify", 0}),
    test::case_name{});

TEST(DiffView, RefusesWhatIsNoPair) {
  struct refused_case {
    const char* function;
    const char* says;
  };
  const refused_case cases[] = {
      {"count_vowels", "qtrell: count_vowels is only in NEW: it has no partner in OLD to compare with\n"},
      {"no_such_function", "qtrell: no function named no_such_function in OLD or NEW\n"},
  };
  for (const refused_case& c : cases) {
    const test::scoped_directory dir;
    const std::string view_dir = dir.file("view");
    const test::command_result result =
        run_qtrell({"diff", QTRELL_SAMPLE_ELF, files + "/edited.elf", "--function", c.function, "--view", view_dir});
    EXPECT_EQ(result.status, 2) << c.function;
    EXPECT_EQ(result.err, c.says);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(view_dir)) << "nothing written for " << c.function;
  }
}

}  // namespace
