// The call frame tables of an ELF image (.eh_frame, .debug_frame) give its
// functions: each entry's range is a function, whose end is the entry's
// end unless a symbol gives one, and the padding after it is no item.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "loader/binary_loader.h"
#include "loader/function_ends.h"
#include "tests/loader/code_fixture.h"

namespace {

using test::code_start;
using test::frame_entry;
using test::hex_bytes;

constexpr std::uint64_t frame_address = 0x404000;

// f1: push ebp; pop ebp; call f3 (that does not return) | nop nop nop
// f2 at +8: xor eax, eax; ret | int3 ... f3 at +0x10: hlt | nop nop
const std::string code = hex_bytes("55 5d e8 09 00 00 00 90 31 c0 c3 cc cc cc cc cc f4 90 90");
const std::vector<frame_entry> three_functions = {
    {code_start, 7}, {code_start + 0x10, 1}, {code_start + 8, 3}};

struct span {
  addr_t start;
  addr_t end;
  std::string name;
  bool operator==(const span&) const = default;
};

void PrintTo(const span& s, std::ostream* out) { *out << std::hex << s.start << ".." << s.end << " " << s.name; }

std::vector<span> spans(const kernel::database& db) {
  std::vector<span> found;
  for (const kernel::function& f : db.functions) found.push_back({f.start, f.end, f.name});
  return found;
}

// A stripped image of the code whose entry point is f1, with the table.
test::elf_file stripped(test::elf_section table) {
  test::elf_file file = test::x86_code(code);
  file.symbols.clear();
  file.dynamic_symbols = true;
  file.sections.push_back(std::move(table));
  return file;
}

test::elf_section eh_frame(const std::vector<frame_entry>& entries) {
  return test::data_section(".eh_frame", frame_address, test::eh_frame_bytes(frame_address, entries));
}

test::elf_section debug_frame(const std::vector<frame_entry>& entries) {
  test::elf_section table = test::data_section(".debug_frame", 0, test::debug_frame_bytes(entries, 4));
  table.flags = 0;
  return table;
}

const std::vector<span> three_spans = {{code_start, code_start + 7, "sub_401000"},
                                       {code_start + 8, code_start + 11, "sub_401008"},
                                       {code_start + 0x10, code_start + 0x11, "sub_401010"}};

TEST(FrameFunctions, EachEntryOfEitherTableIsAFunction) {
  for (const test::elf_section& table : {eh_frame(three_functions), debug_frame(three_functions)}) {
    SCOPED_TRACE(table.name);
    kernel::database db = test::load_image(stripped(table));
    EXPECT_EQ(spans(db), three_spans);
  }
}

// A signal trampoline's entry starts a byte before its code.
TEST(FrameFunctions, ASignalFramesCodeStartsAByteAfterItsEntry) {
  const std::string bytes = test::eh_frame_bytes(frame_address, {{code_start + 7, 4}}, true);
  kernel::database db = test::load_image(stripped(test::data_section(".eh_frame", frame_address, bytes)));
  ASSERT_EQ(db.functions.size(), 3u);
  EXPECT_EQ(db.functions[1], (kernel::function{.start = code_start + 8, .end = code_start + 11, .name = "sub_401008"}));
}

// Without a table the code shows the same functions: f3 never returns
// (it ends in hlt), so the entry ends with its call to f3, and f2 after
// the padding is reached by nothing before it; each ends with its code.
TEST(FrameFunctions, WithoutATableTheCodeShowsTheSameFunctions) {
  kernel::database db = test::load_image(stripped(eh_frame({})));
  EXPECT_EQ(spans(db), (std::vector<span>{{code_start, code_start + 7, "sub_401000"},
                                          {code_start + 8, code_start + 0xb, "sub_401008"},
                                          {code_start + 0x10, code_start + 0x11, "sub_401010"}}));
}

// The padding after a call that does not return, at the entry's end, and
// after a hlt has no items.
TEST(FrameFunctions, PaddingAfterAnEntryOrAHltIsNoItem) {
  kernel::database db = test::load_image(stripped(eh_frame(three_functions)));
  std::vector<addr_t> heads;
  for (const kernel::item* x = db.item_at(code_start); x != nullptr; x = db.item_after(x->ea)) heads.push_back(x->ea);
  EXPECT_EQ(heads, (std::vector<addr_t>{code_start, code_start + 1, code_start + 2, code_start + 8, code_start + 10,
                                        code_start + 0x10}));
}

// A symbol's size wins over the entry's; an entry gives the end of a symbol
// without a size; an entry inside a symbol's function ends it there.
TEST(FrameFunctions, SymbolsAndEntriesTogether) {
  test::elf_file file = test::x86_code(code);
  file.symbols = {test::function_symbol("f1", code_start, 0), test::function_symbol("f2", code_start + 8, 2),
                  test::function_symbol("f3", code_start + 0x10, 0x3)};
  file.sections.push_back(eh_frame({{code_start, 7}, {code_start + 8, 3}, {code_start + 0x11, 1}}));
  kernel::database db = test::load_image(file);
  EXPECT_EQ(spans(db), (std::vector<span>{{code_start, code_start + 7, "f1"},
                                          {code_start + 8, code_start + 10, "f2"},
                                          {code_start + 0x10, code_start + 0x11, "f3"},
                                          {code_start + 0x11, code_start + 0x12, "sub_401011"}}));
}

// The entry that covers a table of PLT stubs is no function: the stubs are
// functions of their own.
TEST(FrameFunctions, AnEntryOverATableOfStubsIsNoFunction) {
  test::elf_file file = stripped(eh_frame({{0x405000, 0x20}}));
  file.sections.push_back(test::code_section(".plt", 0x405000, std::string(0x20, '\xcc')));
  kernel::database db = test::load_image(file);
  for (const kernel::function& f : db.functions) EXPECT_NE(f.start, 0x405000u);
}

// An object file's table holds addresses its relocations have yet to fill
// in; an entry outside the code is no function.
TEST(FrameFunctions, EntriesThatNameNoCodeAreLeftOut) {
  test::elf_file object = stripped(eh_frame(three_functions));
  object.type = ET_REL;
  kernel::database db = test::load_image(object);
  EXPECT_EQ(db.functions.size(), 0u);
  kernel::database outside = test::load_image(stripped(eh_frame({{frame_address, 4}})));
  EXPECT_EQ(spans(outside), (std::vector<span>{{code_start, code_start + 7, "sub_401000"},
                                               {code_start + 8, code_start + 0xb, "sub_401008"},
                                               {code_start + 0x10, code_start + 0x11, "sub_401010"}}));
}

// A broken table is left out of an x86 file with a warning; another
// machine's code is not decoded, and its tables are not read; nor is a
// compressed table.
TEST(FrameFunctions, ABrokenTableIsLeftOutWithAWarning) {
  std::string bytes = test::eh_frame_bytes(frame_address, three_functions);
  bytes[0] = '\x7f';  // the CIE's length runs past the table's end
  test::elf_file file = stripped(test::data_section(".eh_frame", frame_address, bytes));
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(file.bytes(), "broken", {});
  ASSERT_TRUE(loaded) << loaded.error;
  ASSERT_EQ(loaded.warnings.size(), 1u);
  EXPECT_TRUE(loaded.warnings[0].starts_with("broken: warning: section .eh_frame: ")) << loaded.warnings[0];
  EXPECT_EQ(loaded.warnings[0].find('\n'), std::string::npos) << loaded.warnings[0];
  test::elf_file compressed = file;
  compressed.sections.back().flags |= SHF_COMPRESSED;
  const kernel::binary::loaded_binary unread = kernel::binary::load_binary_bytes(compressed.bytes(), "packed", {});
  EXPECT_TRUE(unread) << unread.error;
  file.machine = EM_ARM;
  const kernel::binary::loaded_binary other = kernel::binary::load_binary_bytes(file.bytes(), "arm", {});
  EXPECT_TRUE(other) << other.error;
}

}  // namespace
