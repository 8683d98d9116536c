// An ELF file's PLT stubs are functions named after the imports whose GOT
// slots they jump through, and the calls to them and through the slots
// show those names, whether the file keeps its symbol table or is
// stripped to its dynamic symbols.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "loader/function_ends.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/elf_builder.h"
#include "tests/loader/sample_files.h"
#include "tests/support/case_name.h"

namespace {

using test::hex_bytes;

struct listed_function {
  addr_t start = 0;
  addr_t end = 0;
  std::string name;
  bool operator==(const listed_function&) const = default;
};

void PrintTo(const listed_function& f, std::ostream* out) {
  *out << std::hex << f.start << "-" << f.end << " " << f.name;
}

struct shown_operand {
  addr_t ea = 0;
  std::string operand;
  bool operator==(const shown_operand&) const = default;
};

void PrintTo(const shown_operand& s, std::ostream* out) { *out << std::hex << s.ea << " " << s.operand; }

test::elf_symbol imported(const char* name) {
  test::elf_symbol symbol = test::function_symbol(name, 0, 0, 0);
  return symbol;
}

// A 64-bit program built for indirect branch tracking: main calls puts
// and free through .plt.sec and .plt.got, and __libc_start_main through
// its GOT slot.
test::elf_file x86_64_program() {
  test::elf_file file;
  file.wide = true;
  file.machine = EM_X86_64;
  file.type = ET_DYN;
  file.entry = 0x1000;
  file.sections = {
      // call puts; call free; call [rip+slot of __libc_start_main]; ret
      test::code_section(".text", 0x1000, hex_bytes("e8 fb 0f 00 00 e8 f6 10 00 00 ff 15 e8 2f 00 00 c3")),
      // endbr64; bnd jmp [rip+slot]; nop, for puts and strlen
      test::code_section(".plt.sec", 0x2000,
                         hex_bytes("f3 0f 1e fa f2 ff 25 0d 20 00 00 0f 1f 44 00 00"
                                   "f3 0f 1e fa f2 ff 25 05 20 00 00 0f 1f 44 00 00")),
      // jmp [rip+slot of free]; xchg ax, ax
      test::code_section(".plt.got", 0x2100, hex_bytes("ff 25 ea 1e 00 00 66 90")),
      test::data_section(".got", 0x3ff0, std::string(0x10, '\0')),
      test::data_section(".got.plt", 0x4000, std::string(0x28, '\0')),
      test::relocation_section(".rela.dyn", true, {{0x3ff0, R_X86_64_GLOB_DAT, 4}, {0x3ff8, R_X86_64_GLOB_DAT, 5}}),
      test::relocation_section(".rela.plt", true, {{0x4018, R_X86_64_JUMP_SLOT, 2}, {0x4020, R_X86_64_JUMP_SLOT, 3}}),
  };
  file.symbols = {test::function_symbol("main", 0x1000, 0x11), imported("puts"), imported("strlen"),
                  imported("free"), imported("__libc_start_main")};
  return file;
}

// A 32-bit shared library's lazy PLT, which reaches the GOT through ebx:
// PLT0, then the stub of puts (jmp [ebx+0xc]; push 0; jmp PLT0).
test::elf_file i386_library() {
  test::elf_file file;
  file.type = ET_DYN;
  file.sections = {
      // call puts; ret
      test::code_section(".text", 0x1000, hex_bytes("e8 0b 10 00 00 c3")),
      test::code_section(".plt", 0x2000,
                         hex_bytes("ff b3 04 00 00 00 ff a3 08 00 00 00 00 00 00 00"
                                   "ff a3 0c 00 00 00 68 00 00 00 00 e9 e0 ff ff ff")),
      test::data_section(".got.plt", 0x4000, std::string(0x10, '\0')),
      test::relocation_section(".rel.plt", false, {{0x400c, R_386_JMP_SLOT, 2}}),
  };
  file.symbols = {test::function_symbol("call_puts", 0x1000, 6), imported("puts")};
  return file;
}

struct stub_case {
  const char* name;
  test::elf_file file;
  std::vector<listed_function> stubs;
  std::vector<shown_operand> operands;
};

void PrintTo(const stub_case& c, std::ostream* out) { *out << c.name; }

const stub_case stub_cases[] = {
    {"x86_64_branch_tracking",
     x86_64_program(),
     {{0x2000, 0x2010, "puts"}, {0x2010, 0x2020, "strlen"}, {0x2100, 0x2108, "free"}},
     {{0x1000, "puts"}, {0x1005, "free"}, {0x100a, "ds:__libc_start_main"}, {0x2004, "ds:puts"},
      {0x2100, "ds:free"}}},
    {"i386_through_ebx", i386_library(), {{0x2010, 0x2020, "puts"}}, {{0x1000, "puts"}}},
};

class PltStubs : public testing::TestWithParam<stub_case> {};

TEST_P(PltStubs, AreFunctionsNamedAfterTheirImportsWithOrWithoutTheSymbolTable) {
  for (const bool stripped : {false, true}) {
    SCOPED_TRACE(stripped ? "dynamic symbols only" : "symbol table");
    test::elf_file file = GetParam().file;
    file.dynamic_symbols = stripped;
    kernel::database db = test::load_image(file);
    std::vector<listed_function> stubs;
    for (const kernel::function& f : db.functions) {
      if (f.start >= 0x2000 && f.start < 0x3000 && !f.name.starts_with("sub_")) {
        stubs.push_back({f.start, f.end, f.name});
      }
    }
    EXPECT_EQ(stubs, GetParam().stubs);
    std::vector<shown_operand> shown;
    for (const shown_operand& expected : GetParam().operands) {
      const kernel::item* x = db.item_at(expected.ea);
      ASSERT_NE(x, nullptr) << std::hex << expected.ea;
      ASSERT_FALSE(db.texts_of(*x).operands().empty()) << std::hex << expected.ea;
      shown.push_back({expected.ea, test::plain(db.texts_of(*x).operands()[0])});
    }
    EXPECT_EQ(shown, GetParam().operands);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PltStubs, testing::ValuesIn(stub_cases),
                         test::case_name{});

// A stub's symbol runs on to the next stub, over the padding after its
// jump; the functions command lists it up to its jump.
TEST(PltStubs, EndWithTheirJumpOnceSettled) {
  kernel::database db = test::load_image(x86_64_program());
  kernel::binary::settle_function_ends(db);
  std::vector<listed_function> stubs;
  for (const kernel::function& f : db.functions) {
    if (f.start >= 0x2000 && f.start < 0x3000) stubs.push_back({f.start, f.end, f.name});
  }
  EXPECT_EQ(stubs, (std::vector<listed_function>{{0x2000, 0x200b, "puts"}, {0x2010, 0x201b, "strlen"},
                                                 {0x2100, 0x2106, "free"}}));
}

// A slot without a relocation (PLT0's jump to the resolver) and a
// relocation of another type name nothing.
TEST(PltStubs, OnlyImportSlotsNameStubs) {
  test::elf_file file = i386_library();
  file.sections[3] = test::relocation_section(".rel.plt", false, {{0x400c, R_386_32, 2}});
  const kernel::database db = test::load_image(file);
  for (const kernel::function& f : db.functions) EXPECT_NE(f.name, "puts");
}

// Outside the PLT a function of one jump through an import slot is a
// thunk, j_ and the import's name, unless it is exported: stripping keeps
// an export's name, so the name it has is already the same in both builds.
TEST(ImportThunks, AreNamedAfterTheImportUnlessExported) {
  test::elf_file file;
  file.wide = true;
  file.machine = EM_X86_64;
  file.type = ET_DYN;
  file.sections = {
      test::code_section(".text", 0x1000, hex_bytes("ff 25 ea 2f 00 00")),  // jmp [rip+slot of free]
      test::data_section(".got", 0x3ff0, std::string(8, '\0')),
      test::relocation_section(".rela.dyn", true, {{0x3ff0, R_X86_64_GLOB_DAT, 2}}),
  };
  file.symbols = {test::function_symbol("forward", 0x1000, 0), imported("free")};
  for (const auto& [exported, name] : {std::pair{false, "j_free"}, std::pair{true, "forward"}}) {
    file.dynamic_symbols = exported;
    const kernel::database db = test::load_image(file);
    ASSERT_EQ(db.functions.size(), 1u);
    EXPECT_EQ(db.functions[0].name, name);
    EXPECT_EQ(db.functions[0].end, 0x1006u);
  }
}

// A thunk's jump may come after prefixes (notrack, bnd, REX.W) and go
// through memory either way FF does (/4 near, /5 far); anything else at
// the start is no thunk.
TEST(ImportThunks, AreTheJumpsThroughTheSlotWhateverTheirPrefixes) {
  const struct {
    const char* code;  // at 0x1000; the slot is at 0x3ff0
    const char* name;
    addr_t end;
  } cases[] = {
      {"3e ff 25 e9 2f 00 00", "j_free", 0x1007},     // notrack jmp [rip+slot]
      {"f2 ff 25 e9 2f 00 00", "j_free", 0x1007},     // bnd jmp [rip+slot]
      {"48 ff 25 e9 2f 00 00", "j_free", 0x1007},     // rex.w jmp [rip+slot]
      {"66 3e ff 25 e8 2f 00 00", "j_free", 0x1008},  // two prefixes
      {"ff 15 ea 2f 00 00", "forward", 0x1006},       // call [rip+slot]: no thunk
      {"ff e0 90 90 90 90", "forward", 0x1006},       // jmp rax: no memory, no thunk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    test::elf_file file;
    file.wide = true;
    file.machine = EM_X86_64;
    file.type = ET_DYN;
    file.sections = {
        test::code_section(".text", 0x1000, hex_bytes(c.code)),
        test::data_section(".got", 0x3ff0, std::string(8, '\0')),
        test::relocation_section(".rela.dyn", true, {{0x3ff0, R_X86_64_GLOB_DAT, 2}}),
    };
    file.symbols = {test::function_symbol("forward", 0x1000, 0), imported("free")};
    const kernel::database db = test::load_image(file);
    ASSERT_EQ(db.functions.size(), 1u);
    EXPECT_EQ(db.functions[0].name, c.name);
    if (std::string(c.name) == "j_free") {
      EXPECT_EQ(db.functions[0].end, c.end);
    }
  }
}

// The samples' stubs are named alike stripped and unstripped.
TEST(PltStubs, OfTheSampleAreNamedAlikeStrippedOrNot) {
  const auto stubs_of = [](const std::string& path) {
    std::vector<listed_function> stubs;
    for (const kernel::function& f : test::load_or_fail(path).functions) {
      if (f.name == "puts" || f.name == "strlen" || f.name == "printf" || f.name == "__cxa_finalize") {
        stubs.push_back({f.start, f.end, f.name});
      }
    }
    return stubs;
  };
  const std::vector<listed_function> unstripped = stubs_of(test::sample_elf);
  EXPECT_EQ(unstripped.size(), 4u);
  EXPECT_EQ(stubs_of(test::stripped_elf), unstripped);
}

}  // namespace
