// A PE file's imports name the slots its calls and jumps go through: the
// import's own name, or its module and ordinal, wherever the file's symbol
// table gives the slot no name of its own.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "loader/binary_loader.h"
#include "tests/loader/pe_file.h"
#include "tests/loader/sample_files.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

kernel::database load_bytes_or_fail(const std::string& bytes) {
  kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(bytes, "imports.exe", {});
  EXPECT_TRUE(loaded) << loaded.error;
  return loaded ? std::move(*loaded.db) : kernel::database{};
}

// The operands of the entry function's calls through memory, in order.
std::vector<std::string> memory_calls_of_entry(kernel::database& db) {
  std::vector<std::string> calls;
  if (!db.cursor) return calls;
  const std::int32_t number = db.function_number(*db.cursor);
  if (number == NO_FUNCTION) return calls;
  const kernel::function& f = db.functions[static_cast<std::size_t>(number)];
  for (const kernel::item* x = db.item_at(f.start); x != nullptr && x->ea < f.end; x = db.item_after(x->ea)) {
    if (x->call && db.texts_of(*x).operands().size() == 1 && test::plain(db.texts_of(*x).operands()[0]).starts_with("ds:")) {
      calls.push_back(test::plain(db.texts_of(*x).operands()[0]));
    }
  }
  return calls;
}

struct fixture_case {
  const char* name;
  const std::string& path;
  std::vector<std::string> calls;
};

void PrintTo(const fixture_case& c, std::ostream* out) { *out << c.name; }

class ImportedCalls : public testing::TestWithParam<fixture_case> {};

// By name, by ordinal (helper.dll's 23) and delay-loaded (later.dll).
TEST_P(ImportedCalls, ShowTheImportsName) {
  kernel::database db = load_bytes_or_fail(test::read_file(GetParam().path));
  EXPECT_EQ(memory_calls_of_entry(db), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImportedCalls,
    testing::Values(
        fixture_case{"pe32", test::imports32_pe, {"ds:open_thing", "ds:helper_23", "ds:close_thing", "ds:later_call"}},
        fixture_case{"pe64", test::imports64_pe, {"ds:open_thing", "ds:helper_23", "ds:close_thing", "ds:later_call"}}),
    test::case_name{});

TEST(ImportedCalls, TheHostsTextsNameTheImport) {
  const test::scoped_database installed(load_bytes_or_fail(test::read_file(test::imports32_pe)));
  const addr_t call = 0x401003;  // call dword ptr ds:[0x4020a4], the slot of open_thing
  char text[1024];
  host_operand_text(call, text, sizeof text, 0);
  EXPECT_EQ(test::plain(text), "ds:open_thing");
  host_disasm_line(call, text, sizeof text, 0);
  EXPECT_EQ(test::plain(text), "call    ds:open_thing");
}

// "__imp__SetUnhandledExceptionFilter@4" imports SetUnhandledExceptionFilter.
std::string imported_name(std::string symbol) {
  symbol.erase(0, std::string("__imp__").size());
  if (const std::size_t at = symbol.rfind('@'); at != std::string::npos && at + 1 < symbol.size() &&
                                                symbol.find_first_not_of("0123456789", at + 1) == std::string::npos) {
    symbol.erase(at);
  }
  return symbol;
}

// Against mingw's nm on the sample before it was stripped: every call and
// jump through an import slot names it by one of the slot's symbols, and
// once the file is stripped by the import it holds.
TEST(SampleImports, SlotsKeepTheirSymbolsNameElseTakeTheImports) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const std::map<std::string, test::listed_symbol> listing = test::nm_listing(test::sample_pe);
  std::map<addr_t, std::string> slots;
  std::map<addr_t, std::set<std::string>> symbols_at;
  for (const auto& [name, symbol] : listing) {
    if (symbol.type == 'I' && name.starts_with("__imp__")) slots[symbol.address] = name;
    symbols_at[symbol.address].insert(name);
  }
  ASSERT_FALSE(slots.empty());
  for (const bool stripped : {false, true}) {
    SCOPED_TRACE(stripped ? "stripped" : "with symbols");
    kernel::database db = test::load_or_fail(stripped ? test::stripped_pe : test::sample_pe);
    db.decode_all();
    int calls = 0;
    int jumps = 0;
    for (const kernel::region& r : db.regions) {
      for (const kernel::item& x : r.items) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(db.bytes_of(x).data());
        if (db.bytes_of(x).size() != 6 || bytes[0] != 0xff || (bytes[1] != 0x15 && bytes[1] != 0x25)) continue;
        const addr_t slot = bytes[2] | bytes[3] << 8 | bytes[4] << 16 | static_cast<addr_t>(bytes[5]) << 24;
        const auto found = slots.find(slot);
        if (found == slots.end()) continue;
        ++(bytes[1] == 0x15 ? calls : jumps);
        ASSERT_EQ(db.texts_of(x).operands().size(), 1u);
        const std::string operand = test::plain(db.texts_of(x).operands()[0]);
        if (stripped) {
          EXPECT_EQ(operand, "ds:" + imported_name(found->second));
        } else {
          EXPECT_TRUE(operand.starts_with("ds:") && symbols_at[slot].contains(operand.substr(3))) << operand;
        }
        EXPECT_TRUE(test::plain(db.texts_of(x).line()).ends_with(" " + operand)) << test::plain(db.texts_of(x).line());
      }
    }
    EXPECT_GT(calls, 0);
    EXPECT_GT(jumps, 0);  // the thunks of calls to functions not declared as imports
  }
}

// mingw's thunks (jmp ds:[slot], one per import the code calls without
// declaring it imported) are functions named j_ and the import, alike in
// the sample and its stripped copy, whose calls reach only some of them:
// the others are found beside those, in their row.
TEST(SampleImports, ThunksAreFunctionsNamedAfterTheirImports) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  struct thunk {
    addr_t start;
    addr_t end;
    std::string name;
    bool operator==(const thunk&) const = default;
  };
  std::vector<thunk> unstripped;
  for (const bool stripped : {false, true}) {
    SCOPED_TRACE(stripped ? "stripped" : "with symbols");
    kernel::database db = test::load_or_fail(stripped ? test::stripped_pe : test::sample_pe);
    std::vector<thunk> thunks;
    for (const kernel::function& f : db.functions) {
      if (!f.name.starts_with("j_")) continue;
      thunks.push_back({f.start, f.end, f.name});
      const kernel::item* jump = db.item_at(f.start);
      ASSERT_NE(jump, nullptr);
      EXPECT_EQ(db.texts_of(*jump).mnemonic(), "jmp");
      ASSERT_EQ(db.texts_of(*jump).operands().size(), 1u);
      // The slot keeps its own symbol ("__imp____getmainargs") where the
      // file has one.
      const std::string slot = test::plain(db.texts_of(*jump).operands()[0]);
      EXPECT_TRUE(slot.starts_with("ds:") && slot.ends_with(f.name.substr(2))) << slot;
      EXPECT_EQ(f.end, f.start + 6);
    }
    int calls = 0;
    db.decode_all();
    for (const kernel::region& r : db.regions) {
      for (const kernel::item& x : r.items) {
        const std::int32_t number = x.call ? db.function_number(x.target) : NO_FUNCTION;
        if (number == NO_FUNCTION || !db.functions[static_cast<std::size_t>(number)].name.starts_with("j_")) continue;
        ++calls;
        ASSERT_EQ(db.texts_of(x).operands().size(), 1u);
        EXPECT_EQ(test::plain(db.texts_of(x).operands()[0]), db.functions[static_cast<std::size_t>(number)].name);
      }
    }
    EXPECT_GT(calls, 0);
    if (stripped) {
      EXPECT_EQ(thunks, unstripped);
    } else {
      unstripped = thunks;
      EXPECT_GT(thunks.size(), 10u);
    }
  }
}

// Where the fixture keeps helper.dll's tables.
constexpr std::uint32_t HELPER_ENTRY = 0x2064;  // in the import directory
constexpr std::uint32_t HELPER_LOOKUP = 0x208c;
constexpr std::uint32_t DIRECTORY_ENTRY_SIZE = 20;
constexpr std::uint32_t OUTSIDE = 0x7ffff000;

struct hostile_case {
  const char* name;
  std::function<void(test::pe_file&)> change;
  std::vector<std::string> calls;
};

void PrintTo(const hostile_case& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> helper_unnamed = {"ds:dword_4020A4", "ds:dword_40209C", "ds:dword_4020A0",
                                                 "ds:later_call"};

// The delay-load directory's entry for later.dll.
std::uint32_t later_entry(const test::pe_file& pe) { return pe.directory_rva(test::DELAY_IMPORT_DIRECTORY); }

const hostile_case hostile_cases[] = {
    {"module_name_outside_the_file", [](test::pe_file& pe) { pe.write32(HELPER_ENTRY + 12, OUTSIDE); },
     helper_unnamed},
    {"lookup_table_outside_the_file", [](test::pe_file& pe) { pe.write32(HELPER_ENTRY, OUTSIDE); },
     helper_unnamed},
    {"one_name_outside_the_file", [](test::pe_file& pe) { pe.write32(HELPER_LOOKUP + 8, OUTSIDE); },
     {"ds:dword_4020A4", "ds:helper_23", "ds:close_thing", "ds:later_call"}},
    // Its one entry is the section's last four bytes; the file's bytes
    // after them, which are no part of the section, would name a slot.
    {"lookup_table_without_its_end",
     [](test::pe_file& pe) {
       const std::uint32_t end = pe.section_bytes_end(HELPER_LOOKUP);
       pe.write32(HELPER_ENTRY, end - 4);
       pe.write32(end, pe.read32(HELPER_LOOKUP + 8));
     },
     helper_unnamed},
    // The same for the directory: a good entry follows the section's bytes.
    {"directory_without_its_end",
     [](test::pe_file& pe) {
       const std::uint32_t end = pe.section_bytes_end(HELPER_ENTRY);
       for (std::uint32_t i = 0; i < DIRECTORY_ENTRY_SIZE; i += 4) pe.write32(end + i, pe.read32(HELPER_ENTRY + i));
       pe.set_directory_rva(test::IMPORT_DIRECTORY, end - DIRECTORY_ENTRY_SIZE);
     },
     helper_unnamed},
    {"delay_module_name_outside_the_file", [](test::pe_file& pe) { pe.write32(later_entry(pe) + 4, OUTSIDE); },
     {"ds:open_thing", "ds:helper_23", "ds:close_thing", "ds:off_403008"}},
    // The oldest form of the delay-load directory gives addresses.
    {"delay_tables_by_address",
     [](test::pe_file& pe) {
       const std::uint32_t entry = later_entry(pe);
       pe.write32(entry, 0);
       for (const std::uint32_t field : {4u, 12u, 16u}) {
         pe.write32(entry + field, pe.read32(entry + field) + static_cast<std::uint32_t>(pe.image_base()));
       }
     },
     {"ds:open_thing", "ds:helper_23", "ds:close_thing", "ds:later_call"}},
    {"delay_tables_by_address_below_the_image", [](test::pe_file& pe) { pe.write32(later_entry(pe), 0); },
     {"ds:open_thing", "ds:helper_23", "ds:close_thing", "ds:off_403008"}},
};

class HostileImports : public testing::TestWithParam<hostile_case> {};

TEST_P(HostileImports, LeaveOutWhatTheyCannotName) {
  test::pe_file pe = test::read_pe(test::imports32_pe);
  GetParam().change(pe);
  kernel::database db = load_bytes_or_fail(pe.bytes);
  EXPECT_EQ(memory_calls_of_entry(db), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileImports, testing::ValuesIn(hostile_cases),
                         test::case_name{});

}  // namespace
