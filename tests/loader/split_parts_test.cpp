// Code the compiler moved out of a function, with a frame table entry of
// its own, is a part of the function that jumps to it, not a function: it
// is listed with no function, and its addresses answer with its function's
// number. A stripped image tells a part by its entry's frame and by what
// reaches it; a symbol's ".cold" says so as well.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "loader/binary_loader.h"
#include "loader/split_parts.h"
#include "tests/loader/code_fixture.h"
#include "tests/cli/run_qtrell.h"
#include "tests/loader/pe_file.h"
#include "tests/support/case_name.h"
#include "tests/support/test_host.h"

namespace {

using test::code_start;
using test::hex_bytes;

constexpr std::uint64_t FRAME_ADDRESS = 0x404000;
constexpr addr_t F = code_start;
constexpr addr_t G = code_start + 0x10;
constexpr addr_t PART = code_start + 0x20;

// f: test eax, eax; jz PART; ret
const char* const F_JUMPS = "85 c0 0f 84 18 00 00 00 c3";
const char* const F_RETURNS = "c3";
const char* const G_RETURNS = "c3";
const char* const G_JUMPS = "e9 0b 00 00 00 c3";           // jmp PART
const char* const G_JUMPS_IF = "85 c0 0f 85 08 00 00 00 c3";  // jnz PART
const char* const G_CALLS = "e8 0b 00 00 00 c3";           // call PART
// call f; ud2: a cold path that ends in a call that does not return
const char* const PART_NEVER_RETURNS = "e8 db ff ff ff 0f 0b";
const char* const PART_RETURNS = "31 c0 c3";
// Where the part's entry begins: inside f's frame (def_cfa_offset 8 after
// a push), or in the frame a call leaves.
const char* const INSIDE_FRAME = "0e 08";
const char* const CALL_FRAME = "";

struct part_case {
  const char* name;
  const char* f_code;
  const char* g_code;
  const char* part_code;
  const char* part_frame;
  std::optional<addr_t> owner;  // none: the code at PART is a function
};

void PrintTo(const part_case& c, std::ostream* out) { *out << c.name; }

std::string padded(const char* code, std::size_t size) {
  std::string bytes = hex_bytes(code);
  bytes.resize(size, '\xcc');
  return bytes;
}

std::string code_of(const part_case& c) {
  return padded(c.f_code, 0x10) + padded(c.g_code, 0x10) + hex_bytes(c.part_code);
}

test::elf_file image_of(const part_case& c) {
  const std::string code = code_of(c);
  test::elf_file file = test::x86_code(code);
  file.symbols.clear();
  file.dynamic_symbols = true;
  const std::vector<test::frame_entry> entries = {
      {F, hex_bytes(c.f_code).size()}, {G, hex_bytes(c.g_code).size()}, {PART, hex_bytes(c.part_code).size()}};
  const std::string table = test::eh_frame_bytes(FRAME_ADDRESS, entries, {"", "", hex_bytes(c.part_frame)});
  file.sections.push_back(test::data_section(".eh_frame", FRAME_ADDRESS, table));
  return file;
}

// The start of the function whose number answers for ea, if any.
std::optional<addr_t> owner_at(const kernel::database& db, addr_t ea) {
  const kernel::function* f = db.function_by_number(db.function_number(ea));
  return f != nullptr ? std::optional<addr_t>(f->start) : std::nullopt;
}

bool starts_a_function(const kernel::database& db, addr_t ea) {
  for (const kernel::function& f : db.functions) {
    if (f.start == ea) return true;
  }
  return false;
}

class StrippedParts : public testing::TestWithParam<part_case> {};

TEST_P(StrippedParts, BelongToTheOneFunctionThatJumpsToThem) {
  const part_case& c = GetParam();
  const kernel::database db = test::load_image(image_of(c));
  EXPECT_EQ(starts_a_function(db, PART), !c.owner);
  EXPECT_TRUE(starts_a_function(db, F));
  EXPECT_TRUE(starts_a_function(db, G));
  const addr_t last = PART + static_cast<addr_t>(hex_bytes(c.part_code).size()) - 1;
  for (const addr_t ea : {PART, last}) EXPECT_EQ(owner_at(db, ea), c.owner.value_or(PART)) << std::hex << ea;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrippedParts,
    testing::Values(
        part_case{"inside_a_frame_jumped_to_from_one", F_JUMPS, G_RETURNS, PART_NEVER_RETURNS, INSIDE_FRAME, F},
        part_case{"inside_a_frame_jumped_to_unconditionally", F_RETURNS, G_JUMPS, PART_RETURNS, INSIDE_FRAME, G},
        part_case{"inside_a_frame_jumped_to_from_two", F_JUMPS, G_JUMPS, PART_NEVER_RETURNS, INSIDE_FRAME,
                  std::nullopt},
        part_case{"inside_a_frame_and_called", F_JUMPS, G_CALLS, PART_NEVER_RETURNS, INSIDE_FRAME, std::nullopt},
        part_case{"reached_by_nothing", F_RETURNS, G_RETURNS, PART_NEVER_RETURNS, INSIDE_FRAME, std::nullopt},
        part_case{"as_called_never_returning_after_a_conditional_jump", F_RETURNS, G_JUMPS_IF, PART_NEVER_RETURNS,
                  CALL_FRAME, G},
        part_case{"as_called_after_a_tail_jump", F_RETURNS, G_JUMPS, PART_NEVER_RETURNS, CALL_FRAME, std::nullopt},
        part_case{"as_called_and_returning", F_JUMPS, G_RETURNS, PART_RETURNS, CALL_FRAME, std::nullopt}),
    test::case_name{});

// A PE image's table has the start-up objects' entries after its
// terminator, where reading ends: what comes before it is read alike.
TEST(StrippedPartsInTables, WithEntriesAfterTheTerminator) {
  // Only the frame of the part's entry tells it from a function.
  const part_case c{"", F_RETURNS, G_JUMPS, PART_RETURNS, INSIDE_FRAME, G};
  test::elf_file file = image_of(c);
  test::elf_section& table = file.sections.back();
  table.bytes += test::eh_frame_bytes(FRAME_ADDRESS + table.bytes.size(), {{PART, 1}});
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(file.bytes(), "fixture", {});
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_TRUE(loaded.warnings.empty());
  EXPECT_FALSE(starts_a_function(*loaded.db, PART));
  EXPECT_EQ(owner_at(*loaded.db, PART), G);
}

// A part may lie far from its function, in a section of its own, and far
// from other parts.
TEST(StrippedPartsInTables, FarFromTheirFunctions) {
  constexpr addr_t FAR_PART = 0x40000000;
  // f: test eax, eax; jz FAR_PART; ret | g: jmp PART | PART
  test::elf_file file = test::x86_code(padded("85 c0 0f 84 f8 ef bf 3f c3", 0x10) + padded(G_JUMPS, 0x10) +
                                       hex_bytes(PART_RETURNS));
  file.symbols.clear();
  file.dynamic_symbols = true;
  file.sections.push_back(test::code_section(".text.far", FAR_PART, hex_bytes(PART_RETURNS)));
  const std::string table = test::eh_frame_bytes(FRAME_ADDRESS, {{F, 9}, {G, 6}, {PART, 3}, {FAR_PART, 3}},
                                                 {"", "", hex_bytes(INSIDE_FRAME), hex_bytes(INSIDE_FRAME)});
  file.sections.push_back(test::data_section(".eh_frame", FRAME_ADDRESS, table));
  const kernel::database db = test::load_image(file);
  EXPECT_FALSE(starts_a_function(db, FAR_PART));
  EXPECT_FALSE(starts_a_function(db, PART));
  EXPECT_EQ(owner_at(db, FAR_PART + 2), F);
  EXPECT_EQ(owner_at(db, PART + 2), G);
}

// With symbols, a ".cold" name makes a part of what a function's frame
// alone would not; a name of its own keeps a function one.
TEST(NamedParts, AColdNameSaysSoAndAnotherNameKeepsAFunction) {
  struct named_case {
    const char* name;
    const char* frame;
    bool part;
  };
  for (const named_case& c : {named_case{"f.cold", CALL_FRAME, true}, named_case{"f.cold.1", CALL_FRAME, true},
                              named_case{"helper", INSIDE_FRAME, false}, named_case{"f.colder", CALL_FRAME, false}}) {
    SCOPED_TRACE(c.name);
    test::elf_file file = image_of({"", F_JUMPS, G_RETURNS, PART_RETURNS, c.frame, std::nullopt});
    file.symbols = {test::function_symbol("f", F, 0), test::function_symbol("g", G, 0),
                    test::function_symbol(c.name, PART, 0)};
    const kernel::database db = test::load_image(file);
    EXPECT_EQ(starts_a_function(db, PART), !c.part);
    EXPECT_EQ(owner_at(db, PART), c.part ? F : PART);
  }
}

TEST(NamedParts, ColdPartNames) {
  for (const char* name : {"f.cold", "f.cold.2", "_checked_twice.cold", "f.constprop.0.cold", "f.cold.cold",
                           "f.cold.1.cold.12", "x.cold.007"}) {
    EXPECT_TRUE(kernel::binary::is_cold_part_name(name)) << name;
  }
  for (const char* name : {".cold", "f.cold.", "f.cold.x", "f.colder", "cold", "f.cold.1a", ".cold.1", "f.cold..1",
                           "f.cold.1.2", "f.cold1", "12", ".1", ""}) {
    EXPECT_FALSE(kernel::binary::is_cold_part_name(name)) << name;
  }
}

// frames32.exe and frames64.exe (see tests/data/loader/frames.c):
// checked_twice's cold part begins inside its frame, whether its symbol is
// there or not.
TEST(MingwParts, TheColdPartOfAPeImageBelongsToItsFunction) {
  struct image_case {
    const std::string& path;
    addr_t checked_twice;
    addr_t cold;
    addr_t cold_end;
  };
  const image_case images[] = {{test::frames32_pe, 0x401000, 0x4010e6, 0x4010ee},
                               {test::frames64_pe, 0x40001000, 0x400010e4, 0x400010ea}};
  for (const image_case& c : images) {
    for (const bool stripped : {false, true}) {
      SCOPED_TRACE(c.path + (stripped ? " stripped" : " with symbols"));
      test::pe_file file = test::read_pe(c.path);
      if (stripped) file.drop_symbol_table();
      const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(file.bytes, c.path, {});
      ASSERT_TRUE(loaded) << loaded.error;
      const kernel::database& db = *loaded.db;
      EXPECT_FALSE(starts_a_function(db, c.cold));
      EXPECT_EQ(db.functions.size(), 6u);
      EXPECT_EQ(db.parts, (std::vector<kernel::function_part>{
                              {.start = c.cold, .end = c.cold_end, .function = db.function_number(c.checked_twice)}}));
      EXPECT_EQ(owner_at(db, c.cold_end - 1), c.checked_twice);
      EXPECT_EQ(owner_at(db, c.cold_end), std::nullopt);
    }
  }
}

// As the user sees it: `functions` lists no part, and the graph at an
// address inside one is its function's, with the part as outlying code.
TEST(MingwParts, TheGraphAtAPartIsItsFunctions) {
  const test::command_result listed = test::run_qtrell({"functions", test::frames32_pe});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("00401000 00401015 _checked_twice\n"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("cold"), std::string::npos) << listed.out;
  const test::scoped_directory dir;
  const std::string at_part = dir.file("part.gdl");
  const std::string at_function = dir.file("function.gdl");
  ASSERT_EQ(test::run_qtrell({"graph", test::frames32_pe, "--address", "0x4010e9", "--output", at_part}).status, 0);
  ASSERT_EQ(test::run_qtrell({"graph", test::frames32_pe, "--function", "_checked_twice", "--output", at_function})
                .status,
            0);
  const std::string graph = test::read_file(at_part);
  EXPECT_NE(graph.find("title: \"004010e6\""), std::string::npos) << graph;
  EXPECT_EQ(graph, test::read_file(at_function));
}

}  // namespace
