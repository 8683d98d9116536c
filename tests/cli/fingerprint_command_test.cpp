// qtrell fingerprint end to end.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "tests/cli/run_qtrell.h"
#include "tests/support/case_name.h"
#include "tests/support/json_lines.h"

namespace {

using test::cli_data;
using test::run_qtrell;

const std::string db = cli_data("two_functions.json");

// The exact text's hash as fingerprint --json writes it: 64-bit FNV-1a,
// 16 hexadecimal digits.
std::string fnv1a_hex(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  char digits[17];
  (void)std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

using test::json_lines;

// helper is one "retn", byte c3: the CRC-32 of that byte and the MD5 of
// "retn".
const std::string helper_line = "00402000 d06f7c87 02677669c82bc92597ebd4106dde552a helper\n";
// main's contributing bytes in discovery order, the jz left out:
// 55 89e5 85c0 83c001 5d c3.
const std::string main_prefix = "00401000 fa069dea ";

struct selection_case {
  const char* name;
  std::vector<std::string> selector;
  std::string out;  // "" stands for main's line, checked by its shape
};

// Failures name the case rather than dump its bytes.
void PrintTo(const selection_case& c, std::ostream* out) { *out << c.name; }

class Fingerprint : public testing::TestWithParam<selection_case> {};

TEST_P(Fingerprint, PrintsTheSelectedFunctions) {
  const selection_case& c = GetParam();
  std::vector<std::string> arguments = {"fingerprint", db};
  arguments.insert(arguments.end(), c.selector.begin(), c.selector.end());
  const test::command_result result = run_qtrell(arguments);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, Fingerprint,
    testing::Values(selection_case{"by_name", {"--function", "helper"}, helper_line},
                    selection_case{"by_hex_address", {"--address", "0x402000"}, helper_line},
                    selection_case{"by_decimal_address", {"--address", "4202496"}, helper_line}),
    test::case_name{});

TEST(Fingerprint, EveryFunctionInAddressOrder) {
  const test::command_result result = run_qtrell({"fingerprint", db});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  ASSERT_TRUE(result.out.starts_with(main_prefix)) << result.out;
  const std::string main_line = result.out.substr(0, result.out.find('\n') + 1);
  EXPECT_TRUE(testing::internal::RE::FullMatch(main_line, "00401000 fa069dea [0-9a-f]{32} main\n"))
      << main_line;
  EXPECT_EQ(result.out, main_line + helper_line);

  // An address inside main, not its start, selects the same line.
  EXPECT_EQ(run_qtrell({"fingerprint", db, "--address", "0x40100b"}).out, main_line);
}

// The same functions as JSON Lines; the plain lines above stay as they are.
TEST(Fingerprint, JsonLinesHoldTheSameFields) {
  const test::command_result plain = run_qtrell({"fingerprint", db});
  const test::command_result json = run_qtrell({"fingerprint", db, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  const std::string main_digest = plain.out.substr(main_prefix.size(), 32);
  const std::vector<nlohmann::json> lines = json_lines(json.out);
  ASSERT_EQ(lines.size(), 2u) << json.out;
  const std::string main_exact = lines[0].value("exact_text", "");
  EXPECT_EQ(main_exact.size(), 16u);
  EXPECT_EQ(lines[0], (nlohmann::json{{"start", "00401000"}, {"code_crc", "fa069dea"}, {"text_digest", main_digest},
                                      {"exact_text", main_exact}, {"name", "main"}}));
  EXPECT_EQ(lines[1], (nlohmann::json{{"start", "00402000"}, {"code_crc", "d06f7c87"},
                                      {"text_digest", "02677669c82bc92597ebd4106dde552a"},
                                      {"exact_text", fnv1a_hex("retn\n")}, {"name", "helper"}}));
}

// A field's offset moved: the text digest stays, the exact text (in the
// host's plain, lower-case form) does not.
TEST(Fingerprint, TheExactTextKeepsEveryNumber) {
  std::vector<nlohmann::json> sides;
  for (const char* file : {"offset_and_stub.json", "offset_and_stub_moved.json"}) {
    const test::command_result json = run_qtrell({"fingerprint", cli_data(file), "--function", "get_field", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    sides.push_back(nlohmann::json::parse(json.out));
  }
  EXPECT_EQ(sides[0]["text_digest"], sides[1]["text_digest"]);
  EXPECT_EQ(sides[0]["exact_text"], fnv1a_hex("mov\teax, dword ptr [edi+3b8h]\nretn\n"));
  EXPECT_EQ(sides[1]["exact_text"], fnv1a_hex("mov\teax, dword ptr [edi+3c8h]\nretn\n"));
}

TEST(Functions, JsonLinesHoldStartEndAndName) {
  const test::command_result plain = run_qtrell({"functions", db});
  EXPECT_EQ(plain.out, "00401000 0040100c main\n00402000 00402001 helper\n");
  const test::command_result json = run_qtrell({"functions", cli_data("two_functions_edited.json"), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"start\":\"00401000\",\"end\":\"0040100c\",\"name\":\"main\"}\n"
            "{\"start\":\"00403000\",\"end\":\"00403001\",\"name\":\"helper\"}\n"
            "{\"start\":\"00404000\",\"end\":\"00404002\",\"name\":\"new\\nline\"}\n");
}

struct refusal_case {
  const char* name;
  std::vector<std::string> arguments;
  std::string fragment;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.name; }

class FingerprintRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(FingerprintRefusal, IsOneLineAndExitTwo) {
  const test::command_result result = run_qtrell(GetParam().arguments);
  test::expect_usage_error(result, GetParam().fragment);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, FingerprintRefusal,
    testing::Values(
        refusal_case{"address_in_no_function", {"fingerprint", db, "--address", "0x10"}, "0x00000010"},
        refusal_case{"address_at_a_function_end", {"fingerprint", db, "--address", "0x402001"}, "0x00402001"},
        refusal_case{"unknown_name", {"fingerprint", db, "--function", "nosuch"}, "\"nosuch\""},
        refusal_case{"both_selectors", {"fingerprint", db, "--address", "0x402000", "--function", "helper"}, "excludes"},
        refusal_case{"database_not_json", {"fingerprint", cli_data("not_json.json")}, "not_json.json"},
        refusal_case{"no_database", {"fingerprint"}, "DATABASE"}),
    test::case_name{});

}  // namespace
