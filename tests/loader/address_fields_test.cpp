// Which values of the code are addresses: those a relocation covers where
// the file lists its addresses (position-independent code, PE images with
// base relocations, object files), values in a section that a push or mov
// passes or memory is read at where it does not. Loading elsewhere applies
// the relocations to the bytes.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "loader/binary_loader.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/coff_builder.h"
#include "tests/loader/pe_file.h"
#include "tests/loader/sample_files.h"
#include "tests/cli/run_qtrell.h"
#include "tests/support/case_name.h"

namespace {

using test::hex_bytes;

// Six instructions whose immediate or displacement is an address of the
// fixture's data, or the same number.
const std::string VALUES_CODE =
    "3d 00 20 40 00"        // cmp eax, 0x402000          value at 0x401001
    "b8 00 20 40 00"        // mov eax, 0x402000          value at 0x401006
    "68 00 20 40 00"        // push 0x402000              value at 0x40100b
    "a1 20 20 40 00"        // mov eax, [0x402020]        value at 0x401010
    "8b 83 20 20 40 00"     // mov eax, [ebx+0x402020]    value at 0x401016
    "8d 8b 00 20 40 00"     // lea ecx, [ebx+0x402000]    value at 0x40101c
    "c3";
const std::vector<std::uint32_t> VALUE_FIELDS = {0x401001, 0x401006, 0x40100b, 0x401010, 0x401016, 0x40101c};

enum class listing { unlisted_executable, position_independent, relocated };

struct values_case {
  const char* name;
  listing kind;
  std::vector<std::vector<std::string>> operands;  // of each instruction, without tags
};

void PrintTo(const values_case& c, std::ostream* out) { *out << c.name; }

test::elf_file values_image(listing kind) {
  test::elf_file file = test::code_image(hex_bytes(VALUES_CODE));
  if (kind == listing::unlisted_executable) return file;
  file.type = ET_DYN;
  if (kind == listing::relocated) {
    std::vector<test::elf_relocation> entries;
    for (const std::uint32_t field : VALUE_FIELDS) entries.push_back({.offset = field, .type = R_386_RELATIVE, .symbol = 0});
    file.sections.push_back(test::relocation_section(".rel.dyn", false, entries));
  }
  return file;
}

std::vector<std::vector<std::string>> operands_of(kernel::database& db, std::size_t count,
                                                  addr_t start = test::code_start) {
  std::vector<std::vector<std::string>> all;
  for (const kernel::item* x = db.item_at(start); x != nullptr && all.size() < count;
       x = db.item_after(x->ea)) {
    std::vector<std::string> operands;
    for (const std::string& operand : db.texts_of(*x).operands()) operands.push_back(test::plain(operand));
    all.push_back(operands);
  }
  return all;
}

class Values : public testing::TestWithParam<values_case> {};

TEST_P(Values, AreAddressesWhereTheFileSaysSo) {
  kernel::database db = test::load_image(values_image(GetParam().kind));
  EXPECT_EQ(operands_of(db, VALUE_FIELDS.size()), GetParam().operands);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, Values,
    testing::Values(
        values_case{"unlisted_executable_pushes_and_moves_addresses",
                    listing::unlisted_executable,
                    {{"eax", "0x402000"},
                     {"eax", "offset asc_402000"},
                     {"offset asc_402000"},
                     {"eax", "ds:dword_402020"},
                     {"eax", "dword ptr [ebx+0x402020]"},
                     {"ecx", "[ebx+0x402000]"}}},
        values_case{"position_independent_code_has_numbers",
                    listing::position_independent,
                    {{"eax", "0x402000"},
                     {"eax", "0x402000"},
                     {"0x402000"},
                     {"eax", "ds:0x402020"},
                     {"eax", "dword ptr [ebx+0x402020]"},
                     {"ecx", "[ebx+0x402000]"}}},
        values_case{"relocated_fields_are_addresses",
                    listing::relocated,
                    {{"eax", "offset asc_402000"},
                     {"eax", "offset asc_402000"},
                     {"offset asc_402000"},
                     {"eax", "ds:dword_402020"},
                     {"eax", "dword ptr dword_402020[ebx]"},
                     {"ecx", "asc_402000[ebx]"}}}),
    test::case_name{});

kernel::binary::loaded_binary load_at(const std::string& bytes, std::optional<std::uint64_t> base) {
  return kernel::binary::load_binary_bytes(bytes, "fixture", {.base = base});
}

std::uint32_t value_at(kernel::database& db, addr_t ea) {
  std::uint32_t value = 0;
  for (addr_t i = 4; i > 0; --i) value = (value << 8) | db.byte_at(ea + i - 1).value_or(0);
  return value;
}

TEST(Rebasing, WritesTheImagesAddressesIntoTheRelocatedFields) {
  const std::string bytes = values_image(listing::relocated).bytes();
  // The file's image starts at the page of its first section, 0x401000.
  auto moved = load_at(bytes, 0x10000000);
  ASSERT_TRUE(moved) << moved.error;
  kernel::database& db = *moved.db;
  for (const std::uint32_t field : VALUE_FIELDS) {
    const std::uint32_t expected = field == 0x401010 || field == 0x401016 ? 0x10001020 : 0x10001000;
    EXPECT_EQ(value_at(db, field - 0x401000 + 0x10000000), expected) << std::hex << field;
  }
  EXPECT_EQ(operands_of(db, 1, 0x10000000), (std::vector<std::vector<std::string>>{{"eax", "offset asc_10001000"}}));
  // Unrelocated data stays as the file has it.
  EXPECT_EQ(value_at(db, 0x10001010), 0x401000u);
}

// The packed form of relative relocations: 32-bit words, an even one an
// address, an odd one a bitmap of the 31 words after the last.
test::elf_section relr_section(const std::vector<std::uint32_t>& words) {
  std::string bytes;
  for (const std::uint32_t word : words) bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
  test::elf_section section = test::data_section(".relr.dyn", 0, bytes);
  section.type = SHT_RELR;
  section.flags = 0;
  section.entry_size = sizeof(std::uint32_t);
  return section;
}

TEST(Rebasing, MovesTheFieldsOfAPackedTable) {
  test::elf_file file = values_image(listing::position_independent);
  // The pointer to the code at 0x402010, and by the bitmap 0x402020 (two
  // words on): the number there is moved too, as the table says.
  file.sections.push_back(relr_section({0x402010, 0b101}));
  auto moved = load_at(file.bytes(), 0x10000000);
  ASSERT_TRUE(moved) << moved.error;
  EXPECT_EQ(value_at(*moved.db, 0x10001010), 0x10000000u);
  EXPECT_EQ(value_at(*moved.db, 0x10001020), 0x12345678u);  // not in the image: left as it is
}

TEST(Relocations, APackedTableOfMoreFieldsThanTheImageHoldsIsLeftOutWithAWarning) {
  test::elf_file file = values_image(listing::position_independent);
  file.sections.push_back(relr_section(std::vector<std::uint32_t>(64, 0xFFFFFFFF)));
  const auto loaded = load_at(file.bytes(), std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(loaded.warnings,
            std::vector<std::string>{"fixture: warning: section .relr.dyn: lists more fields than the image holds"});
}

// An import's field holds 0 until the loader binds it: 0 is no address of
// the image, even of one that starts at 0.
TEST(Relocations, AFieldThatHoldsZeroWaitsForAnImport) {
  test::elf_file file = test::x86_code(hex_bytes("b8 00 00 00 00 c3"));  // mov eax, 0
  file.type = ET_DYN;
  file.sections[0].address = 0x100;
  file.symbols[0].value = 0x100;
  file.sections.push_back(test::relocation_section(".rel.dyn", false, {{.offset = 0x101, .type = R_386_32, .symbol = 0}}));
  for (const std::optional<std::uint64_t> base : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0x10000}}) {
    auto loaded = load_at(file.bytes(), base);
    ASSERT_TRUE(loaded) << loaded.error;
    const auto at = static_cast<addr_t>(base.value_or(0));
    EXPECT_EQ(operands_of(*loaded.db, 1, at + 0x100), (std::vector<std::vector<std::string>>{{"eax", "0"}}));
    EXPECT_EQ(value_at(*loaded.db, at + 0x101), 0u);
  }
}

TEST(Rebasing, LeavesTheBytesOfAnImageWithoutRelocations) {
  const std::string bytes = values_image(listing::unlisted_executable).bytes();
  auto moved = load_at(bytes, 0x10000000);
  ASSERT_TRUE(moved) << moved.error;
  EXPECT_EQ(value_at(*moved.db, 0x10000006), 0x402000u);
  // Its addresses are still read as the image's own, where it now lies.
  EXPECT_EQ(operands_of(*moved.db, 2, 0x10000000),
            (std::vector<std::vector<std::string>>{{"eax", "0x402000"}, {"eax", "offset asc_10001000"}}));
}

// The fingerprint command's text digests, in order.
std::vector<std::string> text_digests(const std::string& path, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"fingerprint", path};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const test::command_result result = test::run_qtrell(arguments);
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> digests;
  std::istringstream lines(result.out);
  std::string start, crc, digest, name;
  while (lines >> start >> crc >> digest && std::getline(lines, name)) digests.push_back(digest);
  return digests;
}

TEST(Rebasing, KeepsEveryTextDigest) {
  const test::scoped_file relocated(values_image(listing::relocated).bytes(), ".so");
  for (const std::string& path : test::built({relocated.path(), test::sample_pe})) {
    const std::vector<std::string> own = text_digests(path, {});
    ASSERT_FALSE(own.empty()) << path;
    EXPECT_EQ(text_digests(path, {"--base", "0x10000000"}), own) << path;
    EXPECT_EQ(text_digests(path, {"--base", "0x30000"}), own) << path;
  }
}

// An address inside the image but in no section (its headers, the end of
// a section) is named like any other.
TEST(ImageAddresses, AreNamedOutsideTheSectionsToo) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  kernel::database db = test::load_or_fail(test::sample_pe);
  db.decode_all();
  std::size_t header_names = 0;
  for (const kernel::region& r : db.regions) {
    for (const kernel::item& x : r.items) {
      for (const std::string& tagged : db.texts_of(x).operands()) {
        const std::string operand = test::plain(tagged);
        if (operand.find("_400000") != std::string::npos) ++header_names;
        const auto number = operand.find("ds:0x");
        if (number == std::string::npos) continue;
        const std::uint64_t value = std::stoull(operand.substr(number + 5), nullptr, 16);
        EXPECT_FALSE(value >= 0x400000 && value < 0x500000) << std::hex << x.ea << " " << operand;
      }
    }
  }
  // mingw's start-up code reads the image's own DOS header.
  EXPECT_GT(header_names, 0u);
}

TEST(ObjectFiles, ElfRelocationsGiveTheirSymbolsAddresses) {
  test::elf_file file;
  file.type = ET_REL;
  file.sections.push_back(test::code_section(".text", 0, hex_bytes("b8 00 00 00 00 c3")));
  file.sections.push_back(test::data_section(".data", 0, std::string("Hello\n\0", 7)));
  file.symbols.push_back(test::function_symbol("f", 0, 6, 1));
  test::elf_symbol greeting = test::function_symbol("greeting", 0, 7, 2);
  greeting.type = STT_OBJECT;
  file.symbols.push_back(greeting);
  const auto texts = [&](bool relocated) {
    test::elf_file copy = file;
    if (relocated) copy.sections.push_back(test::relocation_section(".rel.text", false, {{.offset = 1, .type = R_386_32, .symbol = 2}}, 1));
    kernel::database db = test::load_image(copy);
    const kernel::item* mov = db.item_at(0);
    return mov != nullptr ? std::pair{test::plain(db.texts_of(*mov).operands().at(1)), std::string(db.bytes_of(*mov))}
                          : std::pair<std::string, std::string>{};
  };
  // .data follows .text's six bytes.
  EXPECT_EQ(texts(true), std::pair(std::string("offset greeting"), hex_bytes("b8 06 00 00 00")));
  EXPECT_EQ(texts(false), std::pair(std::string("0"), hex_bytes("b8 00 00 00 00")));
}

TEST(ObjectFiles, CoffRelocationsGiveTheirSymbolsAddresses) {
  test::coff_object object;
  // mov eax, offset of the byte after the return; ret; the byte.
  object.code = hex_bytes("b8 06 00 00 00 c3 90");
  object.symbols.push_back({.name = "_f", .value = 0, .section = 1, .type = test::COFF_FUNCTION_TYPE,
                            .storage = test::COFF_EXTERNAL, .aux = {}});
  object.symbols.push_back({.name = ".text", .value = 0, .section = 1, .type = 0,
                            .storage = test::COFF_STATIC, .aux = {test::coff_section_record(7)}});
  const auto operand = [&](bool relocated) {
    test::coff_object copy = object;
    if (relocated) copy.relocations.push_back({.offset = 1, .symbol = 1, .type = test::COFF_I386_DIR32});
    auto loaded = kernel::binary::load_binary_bytes(copy.bytes(), "object", {.base = 0x1000});
    EXPECT_TRUE(loaded) << loaded.error;
    const kernel::item* mov = loaded ? loaded.db->item_at(0x1000) : nullptr;
    return mov != nullptr ? std::pair{test::plain(loaded.db->texts_of(*mov).operands().at(1)), std::string(loaded.db->bytes_of(*mov))}
                          : std::pair<std::string, std::string>{};
  };
  EXPECT_EQ(operand(true), std::pair(std::string("offset loc_1006"), hex_bytes("b8 06 10 00 00")));
  EXPECT_EQ(operand(false), std::pair(std::string("6"), hex_bytes("b8 06 00 00 00")));
}

// LLVM stops the program at the relocations of an object's section that
// has an address: they are left out with a warning instead.
TEST(ObjectFiles, RelocationsOfASectionWithAnAddressAreLeftOutWithAWarning) {
  test::coff_object object;
  object.code = hex_bytes("b8 06 00 00 00 c3 90");
  object.symbols.push_back({.name = "_f", .value = 0, .section = 1, .type = test::COFF_FUNCTION_TYPE,
                            .storage = test::COFF_EXTERNAL, .aux = {}});
  object.relocations.push_back({.offset = 1, .symbol = 0, .type = test::COFF_I386_DIR32});
  object.section_address = 0x1000;
  const auto loaded = kernel::binary::load_binary_bytes(object.bytes(), "object", {});
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(loaded.warnings, std::vector<std::string>{"object: warning: section .text: relocations of a section "
                                                      "with an address (0x1000) left out"});
}

// A 64-bit table with addends: the field receives the addend, whatever it
// holds in the file.
TEST(Relocations, AnAddendIsTheAddressOfARelativeRelocation) {
  test::elf_file file = test::x86_code(hex_bytes("48 8b 05 f9 0f 00 00 c3"));  // mov rax, [rip+0xff9]
  file.wide = true;
  file.machine = EM_X86_64;
  file.type = ET_DYN;
  file.sections.push_back(test::data_section(".data.rel.ro", 0x402000, std::string(8, '\0')));
  const auto pointer = [&](bool relocated) {
    test::elf_file copy = file;
    if (relocated) {
      copy.sections.push_back(test::relocation_section(".rela.dyn", true, {{.offset = 0x402000, .type = R_X86_64_RELATIVE,
                                                                   .symbol = 0, .addend = 0x401000}}));
    }
    kernel::database db = test::load_image(copy);
    const kernel::item* mov = db.item_at(test::code_start);
    return std::pair{mov != nullptr ? test::plain(db.texts_of(*mov).operands().at(1)) : "", value_at(db, 0x402000)};
  };
  EXPECT_EQ(pointer(true), std::pair(std::string("ds:off_402000"), std::uint32_t{0x401000}));
  EXPECT_EQ(pointer(false), std::pair(std::string("ds:qword_402000"), std::uint32_t{0}));
}

// A symbol's relocation in an image: the field receives the symbol's
// address plus the addend where the image defines the symbol, and keeps
// what it holds for an import.
TEST(Relocations, ASymbolOfTheImageGivesItsAddress) {
  test::elf_file file = test::x86_code(hex_bytes("48 8b 05 f9 0f 00 00 c3"));  // mov rax, [rip+0xff9]
  file.wide = true;
  file.machine = EM_X86_64;
  file.type = ET_DYN;
  file.sections.push_back(test::data_section(".data.rel.ro", 0x402000, std::string(16, '\0')));
  test::elf_symbol import = test::function_symbol("imported", 0, 0, SHN_UNDEF);
  file.symbols.push_back(import);
  file.sections.push_back(test::relocation_section(
      ".rela.dyn", true, {{.offset = 0x402000, .type = R_X86_64_64, .symbol = 1, .addend = 2},
                    {.offset = 0x402008, .type = R_X86_64_GLOB_DAT, .symbol = 2, .addend = 0}}));
  kernel::database db = test::load_image(file);
  EXPECT_EQ(value_at(db, 0x402000), 0x401002u);  // f + 2
  EXPECT_EQ(value_at(db, 0x402008), 0u);
}

TEST(Relocations, ABrokenBaseRelocationTableIsLeftOutWithAWarning) {
  test::pe_file file = test::read_pe(test::imports32_pe);
  const std::uint32_t table = file.directory_rva(test::BASE_RELOCATION_DIRECTORY);
  ASSERT_NE(table, 0u);
  file.write32(table + 4, 3);  // a block shorter than its own header
  const auto loaded = kernel::binary::load_binary_bytes(file.bytes, "bad.exe", {});
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(loaded.warnings,
            std::vector<std::string>{"bad.exe: warning: base relocation table: a block of 3 bytes at offset 0"});
}

TEST(Relocations, ThePeImagesBaseRelocationsMoveItsAddresses) {
  auto own = kernel::binary::load_binary(test::imports32_pe, {});
  auto moved = kernel::binary::load_binary(test::imports32_pe, {.base = 0x10000000});
  ASSERT_TRUE(own && moved) << own.error << moved.error;
  // call ds:[0x4020a4], the import slot of open_thing.
  const kernel::item* call = own.db->item_at(0x401003);
  const kernel::item* moved_call = moved.db->item_at(0x10001003);
  ASSERT_NE(call, nullptr);
  ASSERT_NE(moved_call, nullptr);
  EXPECT_EQ(own.db->bytes_of(*call), hex_bytes("ff 15 a4 20 40 00"));
  EXPECT_EQ(moved.db->bytes_of(*moved_call), hex_bytes("ff 15 a4 20 00 10"));
  EXPECT_EQ(test::plain(moved.db->texts_of(*moved_call).line()), test::plain(own.db->texts_of(*call).line()));
}

// An x86-64 PE image above 4 GiB at base.
std::string high_pe(std::uint64_t base) {
  test::pe_file file = test::read_pe(test::imports64_pe);
  file.set_image_base(base);
  return file.bytes;
}

TEST(HighImages, AnX8664PeImageKeepsTheLowBitsOfItsAddresses) {
  const auto loaded = kernel::binary::load_binary_bytes(high_pe(0x180000000), "high.dll", {});
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(loaded.note, "high.dll: loaded at 0x80000000, which keeps the low 32 bits of its addresses");
  ASSERT_FALSE(loaded.db->functions.empty());
  EXPECT_EQ(loaded.db->functions[0].start, 0x80001000u);

  const auto chosen = kernel::binary::load_binary_bytes(high_pe(0x180000000), "high.dll", {.base = 0x20000000});
  ASSERT_TRUE(chosen) << chosen.error;
  EXPECT_EQ(chosen.note, "");
  EXPECT_EQ(chosen.db->functions[0].start, 0x20001000u);

  const auto own = kernel::binary::load_binary_bytes(high_pe(0x10000000), "low.dll", {});
  ASSERT_TRUE(own) << own.error;
  EXPECT_EQ(own.note, "");
}

TEST(HighImages, AnImageWhoseLowBitsDoNotFitIsRefused) {
  // Its 0x6000 bytes would run past 4 GiB from 0xffffc000.
  const auto loaded = kernel::binary::load_binary_bytes(high_pe(0x1ffffc000), "high.dll", {});
  EXPECT_FALSE(loaded);
  EXPECT_NE(loaded.error.find("do not fit in 32 bits; give --base ADDR"), std::string::npos) << loaded.error;
}

TEST(HighImages, TheCommandSaysWhereTheImageWent) {
  const test::scoped_file high(high_pe(0x180000000), ".dll");
  const test::command_result result = test::run_qtrell({"functions", high.path()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "qtrell: " + high.path() + ": loaded at 0x80000000, which keeps the low 32 bits of its addresses\n");
  EXPECT_TRUE(result.out.starts_with("80001000 ")) << result.out;
}

}  // namespace
