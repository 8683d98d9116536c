// What the diff report tells of each pair beyond its kind, on the bundled
// sample against its edited copy: the blocks matched are those the
// side-by-side page leaves grey; a stripped function is told by its size,
// its callers and its strings; --view-all draws every changed pair's page
// and the HTML report links to each.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "common/hex_text.h"
#include "matching/pair_confidence.h"
#include "matching/referenced_strings.h"
#include "tests/cli/run_qtrell.h"
#include "tests/support/json_lines.h"
#include "tests/support/sample_pe.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"

namespace {

using test::run_qtrell;

const std::string files = QTRELL_MATCHING_TEST_FILES;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The report's object of the pair or lone function whose old (or else
// new) side has this name.
nlohmann::json entry_named(const std::string& report, const std::string& name) {
  for (const nlohmann::json& e : test::json_lines(report)) {
    for (const char* side : {"old", "new"}) {
      if (e.contains(side) && e[side].is_object() && e[side]["name"] == name) return e;
    }
  }
  ADD_FAILURE() << "no function named " << name;
  return {};
}

TEST(DiffReport, BlocksMatchedAreTheBlocksThePageLeavesGrey) {
  const struct {
    const char* name;
    std::string old_path, new_path, function;
  } cases[] = {{"elf", QTRELL_SAMPLE_ELF, files + "/edited.elf", "sum_to"},
               {"pe", QTRELL_SAMPLE_PE, files + "/edited.exe", "_sum_to"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.old_path.empty()) continue;  // no mingw-w64: no PE sample
    const test::scoped_directory dir;
    const test::command_result view =
        run_qtrell({"diff", c.old_path, c.new_path, "--function", c.function, "--view", dir.file("view")});
    ASSERT_EQ(view.status, 0) << view.err;
    const std::string page = test::read_file(dir.file("view/" + c.function + ".html"));
    const std::string old_svg = page.substr(0, page.find("<svg", page.find("<svg") + 1));
    const std::size_t grey = count_of(old_svg, "fill=\"#e8e8e8\"");

    const test::command_result report = run_qtrell({"diff", c.old_path, c.new_path, "--json"});
    ASSERT_EQ(report.status, 0) << report.err;
    const nlohmann::json pair = entry_named(report.out, c.function);
    EXPECT_EQ(pair["blocks_matched"], grey);
    EXPECT_LT(pair["blocks_matched"], pair["old"]["blocks"]) << "the edited block is no match";
  }
}

// classify, stripped, is sub_117D in OLD: called by main, it picks one of
// four strings. A function with a name of its own has no such fields.
TEST(DiffReport, AStrippedFunctionIsToldByItsCallersAndStrings) {
  const test::command_result json =
      run_qtrell({"diff", files + "/sample_stripped.elf", files + "/edited_stripped.elf", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json classify = entry_named(json.out, "sub_117D");
  for (const char* side : {"old", "new"}) {
    SCOPED_TRACE(side);
    EXPECT_EQ(classify[side]["strings"], (nlohmann::json{"negative", "zero", "large", "small"}));
    EXPECT_EQ(classify[side]["callers"], nlohmann::json{"main"});
    EXPECT_EQ(classify[side]["caller_count"], 1);
    EXPECT_EQ(classify[side]["bytes"], 42);
  }
  const nlohmann::json main = entry_named(json.out, "main");
  EXPECT_FALSE(main["old"].contains("strings"));
  EXPECT_FALSE(main["old"].contains("callers"));

  // The plain report gives a line of it under each changed or lone one.
  const test::command_result plain = run_qtrell(
      {"diff", files + "/sample_stripped.elf", files + "/edited_stripped.elf", "--only", "changed", "--format", "text"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find(" sub_1159 sub_1159\n  old sub_1159: 36 bytes; 1 caller: main\n"
                           "  new sub_1159: 41 bytes; 1 caller: main\n"),
            std::string::npos)
      << plain.out;
}

// Every changed pair's page is drawn, its path printed; the report links
// to each from its own folder. Without --view-all, a link leads to the
// page that its tooltip's command draws into the report's folder.
TEST(DiffReport, ViewAllDrawsEveryChangedPairThatTheReportLinks) {
  const test::scoped_directory dir;
  const std::string report_path = dir.file("report.html");
  const std::string pages = dir.file("pages");
  const test::command_result drawn = run_qtrell({"diff", QTRELL_SAMPLE_ELF, files + "/edited.elf", "--format",
                                                 "html", "--output", report_path, "--view-all", pages});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(drawn.out, pages + "/sum_to.html\n" + pages + "/main.html\n") << "in OLD's address order";
  const std::string report = test::read_file(report_path);
  for (const char* function : {"main", "sum_to"}) {
    EXPECT_TRUE(std::filesystem::exists(pages + "/" + function + ".html")) << function;
    EXPECT_EQ(count_of(report, std::string("href=\"pages/") + function + ".html\""), 2u) << function;
  }
  EXPECT_EQ(count_of(report, "href="), 4u) << "the lone count_vowels has no page";

  const test::command_result on_demand =
      run_qtrell({"diff", QTRELL_SAMPLE_ELF, files + "/edited.elf", "--format", "html", "--output", report_path});
  ASSERT_EQ(on_demand.status, 0) << on_demand.err;
  const std::string linked = test::read_file(report_path);
  EXPECT_EQ(count_of(linked, "href=\"sum_to.html\" title=\"qtrell diff " + std::string(QTRELL_SAMPLE_ELF) + " " +
                                 files + "/edited.elf --function sum_to --view " + dir.path() + "\""),
            2u)
      << linked;
}

TEST(ReferencedStrings, AMadeUpStringNameGivesItsAddress) {
  const struct {
    const char* word;
    std::optional<addr_t> address;
  } cases[] = {{"asc_2004", 0x2004},        {"asc_40A0F0", 0x40A0F0}, {"asc_deadBEEF", 0xDEADBEEF},
               {"asc_", std::nullopt},       {"asc_12G4", std::nullopt}, {"asc_123456789", std::nullopt},
               {"ASC_2004", std::nullopt},   {"unk_2004", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(kernel::matching::string_name_address(c.word), c.address) << c.word;
  }
}

// Each string an operand names, once, whatever stands around it.
TEST(ReferencedStrings, AnOperandNamesItsStrings) {
  const struct {
    const char* operand;
    std::vector<addr_t> found;
  } cases[] = {{"ds:asc_2004", {0x2004}},
               {"offset asc_40A0F0", {0x40A0F0}},
               {"[ebx+asc_10+4]", {0x10}},
               {"asc_10, asc_20, asc_10", {0x10, 0x20}},
               {"offset myasc_10", {}},
               {"dword_2004", {}}};
  for (const auto& c : cases) {
    std::vector<addr_t> found;
    kernel::matching::add_string_names(c.operand, found);
    EXPECT_EQ(found, c.found) << c.operand;
  }
  std::vector<addr_t> many;
  for (addr_t ea = 0x100; ea < 0x100 + 2 * kernel::matching::MAX_STRINGS; ++ea) {
    kernel::matching::add_string_names("asc_" + kernel::hex8(ea), many);
  }
  EXPECT_EQ(many.size(), kernel::matching::MAX_STRINGS) << "the first ones only";
}

// A function's strings are read from the file's bytes: text up to a NUL,
// at least three characters, cut at MAX_STRING_LENGTH.
TEST(ReferencedStrings, TheTextIsReadUpToItsNul) {
  const std::string long_text(kernel::matching::MAX_STRING_LENGTH + 20, 'x');
  const auto data = [](addr_t ea, std::string bytes) {
    kernel::item_record record;
    record.ea = ea;
    record.size = static_cast<std::uint32_t>(bytes.size());
    record.flags = kernel::FLAGS_DATA;
    record.bytes = std::move(bytes);
    return record;
  };
  kernel::item_record code;
  code.ea = 0x1000;
  code.bytes = "\xc3";
  code.mnemonic = "retn";
  std::vector<kernel::item_record> items = {code,
                                            data(0x2000, std::string("usage\n\0", 7)),
                                            data(0x2010, std::string("ab\0", 3)),
                                            data(0x2020, std::string("a\x01" "b\0", 4)),
                                            data(0x2030, "abcd"),
                                            data(0x3000, long_text + std::string(1, '\0'))};
  const test::scoped_database db(std::move(items), {{0x1000, 0x1001, "f"}});
  EXPECT_EQ(kernel::matching::string_at(0x2000), "usage\n");
  EXPECT_EQ(kernel::matching::string_at(0x2010), std::nullopt) << "too short";
  EXPECT_EQ(kernel::matching::string_at(0x2020), std::nullopt) << "a control byte";
  EXPECT_EQ(kernel::matching::string_at(0x2030), std::nullopt) << "no NUL before the data ends";
  EXPECT_EQ(kernel::matching::string_at(0x3000), long_text.substr(0, kernel::matching::MAX_STRING_LENGTH));
}

// Whatever the round, a pair is no surer for being less alike.
TEST(PairConfidence, NeverRisesAsTheSimilarityFalls) {
  using kernel::matching::match_round;
  for (int r = 0; r <= kernel::matching::ROUND_COUNT; ++r) {
    double previous = 1.0;
    for (int tenth = 10; tenth >= 0; --tenth) {
      const double confidence = kernel::matching::pair_confidence(static_cast<match_round>(r), tenth / 10.0);
      EXPECT_LE(confidence, previous) << "round " << r << " at " << tenth / 10.0;
      EXPECT_GT(confidence, 0.0);
      previous = confidence;
    }
  }
  EXPECT_EQ(kernel::matching::pair_confidence(match_round::name, 0.0), 1.0) << "a name of the file's own";
  EXPECT_LT(kernel::matching::pair_confidence(match_round::neighbours, 0.05),
            kernel::matching::pair_confidence(match_round::neighbours, 0.5));
}

}  // namespace
