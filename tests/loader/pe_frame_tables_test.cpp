// A PE image's .eh_frame gives its functions as an ELF image's does: in a
// stripped image also those that nothing calls, at the image's base or
// wherever --base puts it, and a function that may be hot-patched from its
// prologue on; a damaged table is left out with a warning. An x86-64
// image's exception table does the same.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "loader/binary_loader.h"
#include "tests/loader/pe_file.h"

namespace {

// frames32.exe's functions at its own base (see tests/data/loader/frames.c).
constexpr addr_t IMAGE_BASE = 0x400000;
constexpr std::uint32_t FRAME_TABLE_RVA = 0x3000;

struct span {
  addr_t start;
  addr_t end;
  bool operator==(const span&) const = default;
};

[[maybe_unused]] void PrintTo(const span& s, std::ostream* out) { *out << std::hex << s.start << ".." << s.end; }

// checked_twice, sum_checked, never_called, patchable, start, give_up:
// each to the end of its frame table entry, patchable from its hot-patch
// prologue on.
std::vector<span> own_functions(addr_t base) {
  const std::vector<span> at_rva = {{0x1000, 0x1015}, {0x1020, 0x1062}, {0x1070, 0x107b},
                                    {0x1090, 0x109e}, {0x10a0, 0x10c3}, {0x10d0, 0x10e6}};
  std::vector<span> moved;
  for (const span& s : at_rva) moved.push_back({base + s.start, base + s.end});
  return moved;
}

kernel::binary::loaded_binary load(const test::pe_file& file, std::optional<std::uint64_t> base = std::nullopt) {
  return kernel::binary::load_binary_bytes(file.bytes, "frames32.exe", {.base = base});
}

// The functions that start where the image's own do.
std::vector<span> found_own(const kernel::database& db, addr_t base) {
  std::vector<span> found;
  for (const kernel::function& f : db.functions) {
    for (const span& own : own_functions(base)) {
      if (own.start == f.start) found.push_back({f.start, f.end});
    }
  }
  return found;
}

test::pe_file stripped_frames() {
  test::pe_file file = test::read_pe(test::frames32_pe);
  file.drop_symbol_table();
  return file;
}

TEST(PeFrameTables, GiveTheFunctionsOfAStrippedImage) {
  using base_given = std::optional<std::uint64_t>;
  for (const base_given base : {base_given{}, base_given{0x10000000}}) {
    const addr_t at = base ? static_cast<addr_t>(*base) : IMAGE_BASE;
    SCOPED_TRACE(at);
    const kernel::binary::loaded_binary loaded = load(stripped_frames(), base);
    ASSERT_TRUE(loaded) << loaded.error;
    EXPECT_TRUE(loaded.warnings.empty());
    EXPECT_EQ(found_own(*loaded.db, at), own_functions(at));
    // Past its prologue, where its frame entry begins, no function starts.
    for (const kernel::function& f : loaded.db->functions) EXPECT_NE(f.start, at + 0x1095);
  }
}

TEST(PeFrameTables, ADamagedTableIsLeftOutWithAWarning) {
  test::pe_file file = stripped_frames();
  file.write32(FRAME_TABLE_RVA, 0x7f);  // the CIE's length runs into the FDEs after it
  const kernel::binary::loaded_binary loaded = load(file);
  ASSERT_TRUE(loaded) << loaded.error;
  ASSERT_EQ(loaded.warnings.size(), 1u);
  EXPECT_TRUE(loaded.warnings[0].starts_with("frames32.exe: warning: section .eh_fram: ")) << loaded.warnings[0];
  // The functions are those of the same image with an empty table.
  test::pe_file empty = stripped_frames();
  empty.write32(FRAME_TABLE_RVA, 0);  // the table's terminator first
  const kernel::binary::loaded_binary without = load(empty);
  ASSERT_TRUE(without) << without.error;
  EXPECT_TRUE(without.warnings.empty());
  EXPECT_EQ(loaded.db->functions, without.db->functions);
}

TEST(PeFrameTables, AnX86_64ImagesExceptionTableGivesItsFunctions) {
  // Loaded where its addresses keep their low 32 bits.
  constexpr addr_t BASE = 0x40000000;
  test::pe_file file = test::read_pe(test::frames64_pe);
  file.drop_symbol_table();
  const kernel::binary::loaded_binary loaded = load(file);
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_TRUE(loaded.warnings.empty());
  std::vector<span> found;
  for (const kernel::function& f : loaded.db->functions) found.push_back({f.start, f.end});
  EXPECT_EQ(found, (std::vector<span>{{BASE + 0x1000, BASE + 0x1014}, {BASE + 0x1020, BASE + 0x1061},
                                      {BASE + 0x1070, BASE + 0x1077}, {BASE + 0x10a0, BASE + 0x10ac},
                                      {BASE + 0x10b0, BASE + 0x10cd}, {BASE + 0x10d0, BASE + 0x10e4}}));

  file.set_directory_rva(test::EXCEPTION_DIRECTORY, 0x7fff0000);
  const kernel::binary::loaded_binary outside = load(file);
  ASSERT_TRUE(outside) << outside.error;
  ASSERT_EQ(outside.warnings.size(), 1u);
  EXPECT_EQ(outside.warnings[0], "frames32.exe: warning: exception table: outside the file");
}

}  // namespace
