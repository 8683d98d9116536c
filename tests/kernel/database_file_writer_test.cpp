// The database file writer hands its text out piece by piece; the text is
// byte for byte the dump of the whole document as one JSON tree (indent 2,
// ASCII only), which other readers of these files rely on.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kernel/byte_text.h"
#include "kernel/database_file.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

using ordered_json = nlohmann::ordered_json;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

std::string hex_digits(const kernel::item_record& x) {
  std::string text;
  for (std::uint32_t i = 0; i < x.size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", i < x.bytes.size() ? static_cast<unsigned char>(x.bytes[i]) : 0u);
    text += pair;
  }
  return text;
}

// The whole document built as one tree and dumped at once: the form the
// file had before it was streamed, kept here as the reference.
std::string tree_dump(kernel::database& db) {
  ordered_json root{{"processor", kernel::text_of_bytes(db.processor)}};
  if (db.cursor) root["cursor"] = hex(*db.cursor);
  root["functions"] = ordered_json::array();
  for (const kernel::function& f : db.functions) {
    root["functions"].push_back(
        {{"start", hex(f.start)}, {"end", hex(f.end)}, {"name", kernel::text_of_bytes(f.name)}});
  }
  root["items"] = ordered_json::array();
  for (const kernel::item_record& x : test::records_of(db)) {
    {
      ordered_json value{{"ea", hex(x.ea)}, {"size", x.size}, {"flags", hex(x.flags)}};
      if (!x.bytes.empty()) value["bytes"] = hex_digits(x);
      value["mnemonic"] = kernel::text_of_bytes(x.mnemonic);
      value["operands"] = ordered_json::array();
      for (const std::string& operand : x.operands) value["operands"].push_back(kernel::text_of_bytes(operand));
      value["line"] = kernel::text_of_bytes(x.line);
      value["target"] = x.target == NO_ADDR ? ordered_json(nullptr) : ordered_json(hex(x.target));
      value["call"] = x.call;
      root["items"].push_back(std::move(value));
    }
  }
  return root.dump(2, ' ', true) + "\n";
}

// Whether two texts are equal, with where they first differ when not (a
// diff of long texts would cost gtest quadratic memory).
::testing::AssertionResult same_text(std::string_view written, std::string_view expected) {
  if (written == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure() << "the texts differ at byte " << at << " of " << written.size() << " and "
                                       << expected.size() << ":\n  written:  " << written.substr(from, 80)
                                       << "\n  expected: " << expected.substr(from, 80);
}

// Items whose texts need escaping: tags, bytes above 127, quotes,
// backslashes, control bytes; empty operands, no target, no bytes.
std::vector<kernel::item_record> awkward_items() {
  kernel::item_record tagged = test::code(0x401000, 3, "mov", NO_ADDR, false, {"eax", "[ebp+\xE4h]"});
  tagged.line = std::string("\x01\x05mov\x02\x05 \x01\x28" "00401000eax\x03\x22", 23);
  tagged.bytes = "\x8B\x45\xE4";
  kernel::item_record quoted = test::code(0x401003, 5, "push", NO_ADDR, false, {"offset asc_1"});
  quoted.line = "push offset asc_1 ; \"a \\\"b\\\"\tc\n\"\x04\x7F";
  quoted.bytes = std::string("\x68\x00\x10\x40\x00", 5);
  kernel::item_record empty_operands = test::code(0x401008, 2, "jz", 0x401000, false, {"", ""});
  empty_operands.bytes.clear();
  kernel::item_record odd = test::data(0x401010, 4);
  odd.flags = 0xDEADBEEF;
  odd.mnemonic = "\xFF\x80\x01";
  odd.bytes = "\xFF";  // shorter than its size: the rest is written as 0
  return {tagged, quoted, empty_operands, odd, test::code(0x401014, 5, "call", 0x402000, true)};
}

struct writer_case {
  const char* name;
  kernel::database db;

  friend void PrintTo(const writer_case& c, std::ostream* out) { *out << c.name; }
};

std::vector<writer_case> writer_cases() {
  std::vector<writer_case> cases;
  cases.push_back({"empty", kernel::database{}});

  kernel::database awkward = kernel::database::from_items(
      awkward_items(), {test::function(0x401000, 0x401019, "main\xFF\x01\"q\\"), test::function(0x402000, 0x402001)},
      "metapc\x80");
  awkward.cursor = 0x401003;
  cases.push_back({"awkward_texts_with_cursor", awkward});

  kernel::database no_cursor = awkward;
  no_cursor.cursor.reset();
  cases.push_back({"awkward_texts_without_cursor", no_cursor});

  cases.push_back({"functions_without_items", kernel::database::from_items({}, {test::function(0x10, 0x20, "f")})});
  cases.push_back({"items_without_functions", kernel::database::from_items({test::code(0, 1, "nop")}, {})});

  kernel::database empty_processor = kernel::database::from_items({test::code(0xFFFFFFFE, 1, "")}, {}, "");
  empty_processor.cursor = 0;
  cases.push_back({"empty_texts_and_extreme_addresses", empty_processor});
  return cases;
}

class database_file_writer : public ::testing::TestWithParam<writer_case> {};

TEST_P(database_file_writer, writes_the_tree_dump_byte_for_byte) {
  kernel::database db = GetParam().db;
  const std::string expected = tree_dump(db);
  std::vector<std::string> pieces;
  ASSERT_TRUE(kernel::write_database_file(db, [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  }));
  std::string written;
  for (const std::string& piece : pieces) written += piece;
  EXPECT_EQ(written, expected);
  EXPECT_EQ(kernel::database_file_text(db), expected);
}

INSTANTIATE_TEST_SUITE_P(cases, database_file_writer, ::testing::ValuesIn(writer_cases()),
                         test::case_name{});

// Regions decoded only for the writer: several of them, one without items,
// and enough items that the text leaves in more than one piece.
struct lazy_regions {
  static constexpr addr_t REGIONS = 6;
  static constexpr std::uint32_t ITEMS_PER_REGION = 1000;
  std::map<addr_t, int> decodes;  // by region start
  kernel::database db;

  static std::vector<kernel::item_record> items_of(addr_t start) {
    std::vector<kernel::item_record> items;
    if (start == 0x20000) return items;  // a region of padding only
    for (std::uint32_t i = 0; i < ITEMS_PER_REGION; ++i) {
      kernel::item_record x = test::code(start + 4 * i, 4, "mov\xE9", i % 7 == 0 ? start : NO_ADDR, i % 11 == 0,
                                  {"dword ptr [\"x\"]", ""});
      x.bytes = "\x01\x80\xFF\x22";
      items.push_back(std::move(x));
    }
    return items;
  }

  lazy_regions() {
    for (addr_t i = 0; i < REGIONS; ++i) {
      const addr_t start = 0x10000 * (i + 1);
      db.regions.push_back(kernel::region{.start = start, .end = start + 0x10000, .decoded = false, .items = {}, .details = {}, .piece_starts = {}});
    }
    db.functions = {test::function(0x10000, 0x10010, "first")};
    db.decode_region = [this](kernel::region& r) {
      ++decodes[r.start];
      for (kernel::item_record& x : items_of(r.start)) r.add(std::move(x));
    };
  }

  // The same database with every region decoded up front.
  [[nodiscard]] kernel::database decoded() const {
    kernel::database all;
    all.functions = db.functions;
    for (const kernel::region& r : db.regions) {
      kernel::region& added = all.regions.emplace_back(
          kernel::region{.start = r.start, .end = r.end, .decoded = true, .items = {}, .details = {}, .piece_starts = {}});
      for (kernel::item_record& x : items_of(r.start)) added.add(std::move(x));
    }
    return all;
  }
};

TEST(database_file_writer_pass, writes_lazy_regions_in_pieces_and_lets_them_go) {
  lazy_regions lazy;
  std::vector<std::size_t> piece_sizes;
  std::string written;
  ASSERT_TRUE(kernel::write_database_file(lazy.db, [&](std::string_view piece) {
    piece_sizes.push_back(piece.size());
    written += piece;
    return true;
  }));
  kernel::database decoded_at_once = lazy.decoded();
  EXPECT_TRUE(same_text(written, tree_dump(decoded_at_once)));
  EXPECT_GT(piece_sizes.size(), 1u);
  for (const kernel::region& r : lazy.db.regions) {
    EXPECT_FALSE(r.decoded) << r.start;
    EXPECT_TRUE(r.items.empty()) << r.start;
    EXPECT_EQ(lazy.decodes[r.start], 1) << r.start;
  }
}

TEST(database_file_writer_pass, a_refused_piece_ends_the_writing) {
  lazy_regions lazy;
  int offered = 0;
  EXPECT_FALSE(kernel::write_database_file(lazy.db, [&](std::string_view) {
    ++offered;
    return false;
  }));
  EXPECT_EQ(offered, 1);
  // The pass stopped soon after: the later regions were never decoded.
  EXPECT_LT(lazy.decodes.size(), lazy_regions::REGIONS);
}

}  // namespace
