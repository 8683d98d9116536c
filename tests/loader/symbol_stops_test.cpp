// Where a function without a size ends: at the next function or data
// symbol, and at a label that none of its own branches or calls reach; a
// function whose symbol gives its size runs over every symbol inside it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "loader/binary_loader.h"
#include "loader/function_ends.h"
#include "loader/symbol_stops.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/coff_builder.h"
#include "tests/loader/sample_files.h"
#include "tests/support/case_name.h"

namespace {

using test::code_start;
using test::hex_bytes;

struct placed_symbol {
  const char* name;
  std::size_t offset;  // from the code's start
  unsigned char type;
};

struct stop_case {
  const char* name;
  const char* code;
  std::size_t function_size;  // 0: none
  std::vector<placed_symbol> symbols;
  std::size_t end;  // of "f", from the code's start
};

void PrintTo(const stop_case& c, std::ostream* out) { *out << c.name; }

class SymbolStop : public testing::TestWithParam<stop_case> {};

TEST_P(SymbolStop, EndsTheFunctionWithoutASize) {
  const stop_case& c = GetParam();
  test::elf_file file = test::code_image(hex_bytes(c.code));
  file.symbols[0].size = c.function_size;
  for (const placed_symbol& s : c.symbols) {
    file.symbols.push_back({.name = s.name, .value = code_start + s.offset, .size = 0, .type = s.type,
                            .binding = STB_LOCAL, .section = 1});
  }
  kernel::database db = test::load_image(file);
  const kernel::function* f = test::function_named(db, "f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->start, code_start);
  EXPECT_EQ(f->end, code_start + c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SymbolStop,
    testing::Values(
        // push ebp; pop ebp; ret | a table of pointers
        stop_case{"data_symbol", "55 5d c3 ff ff ff ff 00 00 00 00", 0, {{"table", 3, STT_OBJECT}}, 3},
        // ret; nop run | a thunk: mov edi, edi; push ebp; pop ebp; ret
        stop_case{"unreached_label", "c3 90 90 90 8b ff 55 5d c3", 0, {{"thunk", 4, STT_NOTYPE}}, 4},
        // call <noreturn>; then a label right after it that nothing branches to
        stop_case{"label_after_a_call", "e8 00 f0 ff ff 90 8d 76 00 8b ff c3", 0, {{"thunks", 5, STT_NOTYPE}}, 5},
        // jb over the ret to the label
        stop_case{"label_reached_from_before", "72 01 c3 c3", 0, {{"other_half", 3, STT_NOTYPE}}, 4},
        // xor eax, eax | loop: inc eax; jnz loop; ret
        stop_case{"label_reached_from_after", "31 c0 40 75 fd c3", 0, {{"loop", 2, STT_NOTYPE}}, 6},
        // call helper; ret | helper: ret
        stop_case{"label_called", "e8 01 00 00 00 c3 c3", 0, {{"helper", 6, STT_NOTYPE}}, 7},
        // the first label that nothing reaches ends it, not the first label
        stop_case{"second_label", "72 01 c3 c3 8b ff c3", 0,
                  {{"reached", 3, STT_NOTYPE}, {"unreached", 4, STT_NOTYPE}}, 4},
        // ret | first: ret | second: jmp first. Only the code up to the label
        // after a label counts: what lies beyond is another's.
        stop_case{"label_reached_only_from_beyond_the_next", "c3 c3 eb fd", 0,
                  {{"first", 1, STT_NOTYPE}, {"second", 2, STT_NOTYPE}}, 1},
        // a data symbol before a label that nothing reaches
        stop_case{"data_before_label", "c3 00 00 00 00 c3", 0,
                  {{"table", 1, STT_OBJECT}, {"thunk", 5, STT_NOTYPE}}, 1},
        // the symbol's size holds, whatever lies inside it
        stop_case{"sized_function", "55 5d c3 ff ff ff ff 00 00 00 00 c3", 12,
                  {{"table", 3, STT_OBJECT}, {"thunk", 11, STT_NOTYPE}}, 12},
        // no symbol after it: the end of the section
        stop_case{"no_symbol", "55 5d c3 90", 0, {}, 4}),
    test::case_name{});

// A COFF object laid out as a relay block of Wine's: a function, thunks
// at labels behind it, another function, the constructor list.
TEST(SymbolStop, CoffLabelsAndDataEndFunctions) {
  test::coff_object object;
  object.code = hex_bytes(
      "55 5d c3 90"              // _stub: push ebp; pop ebp; ret; nop
      "8b ff 55 5d c3 90 90 90"  // relay_entry_point_1: mov edi, edi; push ebp; pop ebp; ret; nops
      "8b ff 55 5d c3 90 90 90"  // relay_entry_point_2
      "c3 90 90 90"              // _after: ret; nops
      "ff ff ff ff 00 00 00 00"  // __CTOR_LIST__
  );
  object.symbols = {
      {.name = ".text", .value = 0, .section = 1, .type = 0, .storage = test::COFF_STATIC,
       .aux = {test::coff_section_record(static_cast<std::uint32_t>(object.code.size()))}},
      {.name = "_stub", .value = 0, .section = 1, .type = test::COFF_FUNCTION_TYPE, .storage = test::COFF_EXTERNAL,
       .aux = {}},
      {.name = "relay_entry_point_1", .value = 4, .section = 1, .type = 0, .storage = test::COFF_LABEL, .aux = {}},
      {.name = "relay_entry_point_2", .value = 12, .section = 1, .type = 0, .storage = test::COFF_LABEL, .aux = {}},
      {.name = "_after", .value = 20, .section = 1, .type = test::COFF_FUNCTION_TYPE,
       .storage = test::COFF_EXTERNAL, .aux = {}},
      {.name = "__CTOR_LIST__", .value = 24, .section = 1, .type = 0, .storage = test::COFF_EXTERNAL, .aux = {}},
  };
  kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(object.bytes(), "object", {});
  ASSERT_TRUE(loaded) << loaded.error;
  kernel::database& db = *loaded.db;
  struct span {
    std::string name;
    addr_t start;
    addr_t end;
    bool operator==(const span&) const = default;
  };
  std::vector<span> found;
  for (const kernel::function& f : db.functions) found.push_back({f.name, f.start, f.end});
  EXPECT_EQ(found, (std::vector<span>{{"_stub", 0, 4}, {"_after", 20, 24}}));
  // Each thunk's first instruction is its own, not the padding of the
  // return before it.
  for (const addr_t thunk : {4u, 12u}) {
    const kernel::item* first = db.item_at(thunk);
    ASSERT_NE(first, nullptr) << thunk;
    EXPECT_EQ(db.texts_of(*first).mnemonic(), "mov") << thunk;
  }
  kernel::binary::settle_function_ends(db);
  EXPECT_EQ(db.functions[0].end, 3u);
}

}  // namespace

namespace {

// Hand-written code of thousands of labels, each reached by the jump just
// before it, runs on to the first label that nothing reaches.
TEST(SymbolStop, ManyReachedLabelsRunOnToTheFirstUnreachedOne) {
  constexpr addr_t start = 0x401000;
  constexpr std::size_t labels = 5000;
  std::string code;
  for (std::size_t i = 0; i < labels; ++i) code += hex_bytes("eb 00");  // jmp to the next label
  code += hex_bytes("c3 c3");
  kernel::binary::address_space space;
  space.mode = kernel::binary::machine_mode::x86_32;
  space.sections.push_back({.name = ".text", .start = start, .size = static_cast<std::uint32_t>(code.size()),
                            .contents = code, .executable = true});
  kernel::binary::symbol_stops stops;
  // Every label after a jump, then one after the first ret.
  for (std::size_t i = 1; i <= labels; ++i) stops.labels.push_back(start + 2 * static_cast<addr_t>(i));
  const addr_t unreached = start + 2 * labels + 1;
  stops.labels.push_back(unreached);
  const auto decoder = kernel::binary::instruction_decoder::for_mode(space.mode);
  ASSERT_TRUE(decoder);
  kernel::binary::symbol_stops::walk at;
  EXPECT_EQ(stops.end_of(start, start + static_cast<addr_t>(code.size()), space, &*decoder, at), unreached);
}

}  // namespace
