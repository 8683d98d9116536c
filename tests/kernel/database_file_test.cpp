// Database files: what is refused and how, what is accepted, and that the
// writer's text loads as the same database.
#include <gtest/gtest.h>

#include <string>

#include "kernel/database_file.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

// One refused input. The error is compared in full, so a change to the wording of a message has to
// be made in the table as well.
struct refusal_case {
  const char* name;
  const char* text;
  const char* error;  // after "db.json: "
};

class database_file_refusal : public ::testing::TestWithParam<refusal_case> {};

// The text is handed over directly, and "db.json" serves as the name that must come back at the
// front of the error. Each message must also stay on one line.
TEST_P(database_file_refusal, names_the_file_and_the_fault) {
  const kernel::loaded_database loaded = kernel::parse_database_file(GetParam().text, "db.json");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error, std::string("db.json: ") + GetParam().error);
  EXPECT_EQ(loaded.error.find('\n'), std::string::npos);
}

// One byte more than the host's information record holds with the NUL.
const std::string too_long_processor = "{\"processor\": \"" + std::string(251, 'p') + "\"}";

const refusal_case refusal_cases[] = {
    {"top_level_array", "[]", "not a JSON object"},
    {"items_not_array", R"({"items": {}})", R"("items" must be an array)"},
    {"functions_not_array", R"({"functions": 3})", R"("functions" must be an array)"},
    {"item_not_object", R"({"items": [1]})", "items[0] is not a JSON object"},
    {"missing_ea", R"({"items": [{"size": 1}]})", R"(items[0]: missing "ea")"},
    {"missing_size", R"({"items": [{"ea": 16}]})", R"(items[0] at 0x10: missing "size")"},
    {"ea_float", R"({"items": [{"ea": 1.5, "size": 1}]})",
     R"(items[0]: "ea" must be an integer or a "0x" hexadecimal string)"},
    {"ea_no_prefix", R"({"items": [{"ea": "401000", "size": 1}]})",
     R"(items[0]: "ea" must be an integer or a "0x" hexadecimal string)"},
    {"ea_bad_hex", R"({"items": [{"ea": "0x40g", "size": 1}]})",
     R"(items[0]: "ea" is not "0x" followed by hexadecimal digits)"},
    {"ea_bare_prefix", R"({"items": [{"ea": "0x", "size": 1}]})",
     R"(items[0]: "ea" is not "0x" followed by hexadecimal digits)"},
    {"ea_no_addr", R"({"items": [{"ea": 4294967295, "size": 1}]})",
     R"(items[0]: "ea" is out of range (0x0 to 0xfffffffe))"},
    {"ea_negative", R"({"items": [{"ea": -1, "size": 1}]})",
     R"(items[0]: "ea" is out of range (0x0 to 0xfffffffe))"},
    {"ea_huge_hex", R"({"items": [{"ea": "0x10000000000000000", "size": 1}]})",
     R"(items[0]: "ea" is out of range (0x0 to 0xfffffffe))"},
    {"size_zero", R"({"items": [{"ea": 16, "size": 0}]})",
     R"(items[0] at 0x10: "size" is out of range (0x1 to 0xffffffef))"},
    {"size_past_address_space", R"({"items": [{"ea": "0xfffffff0", "size": 16}]})",
     R"(items[0] at 0xfffffff0: "size" is out of range (0x1 to 0xf))"},
    {"kind_unknown", R"({"items": [{"ea": 16, "size": 1, "kind": "string"}]})",
     R"(items[0] at 0x10: "kind" must be "code", "data" or "unexplored")"},
    {"flags_wide", R"({"items": [{"ea": 16, "size": 1, "flags": "0x100000000"}]})",
     R"(items[0] at 0x10: "flags" is out of range (0x0 to 0xffffffff))"},
    {"bytes_short", R"({"items": [{"ea": 16, "size": 2, "bytes": "c3"}]})",
     R"(items[0] at 0x10: "bytes" must hold 4 hexadecimal digits (2 per byte), not 2)"},
    {"bytes_not_hex", R"({"items": [{"ea": 16, "size": 2, "bytes": "c3zz"}]})",
     R"(items[0] at 0x10: "bytes" holds a character that is not a hexadecimal digit at byte 1)"},
    {"bytes_signed", R"({"items": [{"ea": 16, "size": 1, "bytes": "-1"}]})",
     R"(items[0] at 0x10: "bytes" holds a character that is not a hexadecimal digit at byte 0)"},
    {"mnemonic_not_text", R"({"items": [{"ea": 16, "size": 1, "mnemonic": 7}]})",
     R"(items[0] at 0x10: "mnemonic" must be a string)"},
    {"mnemonic_above_ff", R"({"items": [{"ea": 16, "size": 1, "mnemonic": "m\u0100v"}]})",
     R"(items[0] at 0x10: "mnemonic" holds U+0100, which stands for no byte (U+0001 to U+00FF))"},
    {"line_with_nul", R"({"items": [{"ea": 16, "size": 1, "line": "a\u0000b"}]})",
     R"(items[0] at 0x10: "line" holds U+0000, which stands for no byte (U+0001 to U+00FF))"},
    {"operands_not_array", R"({"items": [{"ea": 16, "size": 1, "operands": "eax"}]})",
     R"(items[0] at 0x10: "operands" must be an array)"},
    {"operand_not_text", R"({"items": [{"ea": 16, "size": 1, "operands": ["eax", 1]}]})",
     R"(items[0] at 0x10: "operands"[1] must be a string)"},
    {"target_boolean", R"({"items": [{"ea": 16, "size": 1, "target": true}]})",
     R"(items[0] at 0x10: "target" must be an integer or a "0x" hexadecimal string)"},
    {"call_not_boolean", R"({"items": [{"ea": 16, "size": 1, "call": 1}]})",
     R"(items[0] at 0x10: "call" must be true or false)"},
    {"shared_ea", R"({"items": [{"ea": 16, "size": 1}, {"ea": 32, "size": 1}, {"ea": "0x10", "size": 2}]})",
     R"(items[2] at 0x10: items[0] has the same "ea")"},
    {"overlap", R"({"items": [{"ea": 19, "size": 1}, {"ea": 16, "size": 4}]})",
     R"(items[1] at 0x10 (size 4) overlaps items[0] at 0x13)"},
    {"function_missing_start", R"({"functions": [{"end": 16}]})", R"(functions[0]: missing "start")"},
    {"function_missing_end", R"({"functions": [{"start": 16}]})",
     R"(functions[0] at 0x10: missing "end")"},
    {"function_empty", R"({"functions": [{"start": 16, "end": 16}]})",
     R"(functions[0] at 0x10: "end" 0x10 is not after "start")"},
    {"function_name_not_text", R"({"functions": [{"start": 16, "end": 17, "name": null}]})",
     R"(functions[0] at 0x10: "name" must be a string)"},
    {"functions_overlap",
     R"({"functions": [{"start": 32, "end": 48}, {"start": 0, "end": 8}, {"start": 40, "end": 64}]})",
     R"(functions[2] at 0x28 overlaps functions[0] (0x20 to 0x30))"},
    {"parts_not_array", R"({"parts": {}})", R"("parts" must be an array)"},
    {"part_missing_function",
     R"({"functions": [{"start": 0, "end": 8}], "parts": [{"start": 16, "end": 20}]})",
     R"(parts[0] at 0x10: missing "function")"},
    {"part_of_no_function",
     R"({"functions": [{"start": 0, "end": 8}], "parts": [{"start": 16, "end": 20, "function": 4}]})",
     R"(parts[0] at 0x10: "function" 0x4 is the start of no function)"},
    {"part_empty",
     R"({"functions": [{"start": 0, "end": 8}], "parts": [{"start": 16, "end": 16, "function": 0}]})",
     R"(parts[0] at 0x10: "end" 0x10 is not after "start")"},
    {"part_in_a_function",
     R"({"functions": [{"start": 0, "end": 8}, {"start": 32, "end": 40}],
         "parts": [{"start": 4, "end": 12, "function": 32}]})",
     R"(the part at 0x4 overlaps the function at 0x0)"},
    {"part_over_a_function",
     R"({"functions": [{"start": 0, "end": 8}, {"start": 32, "end": 40}],
         "parts": [{"start": 16, "end": 36, "function": 0}]})",
     R"(the part at 0x10 overlaps the function at 0x20)"},
    {"parts_overlap",
     R"({"functions": [{"start": 0, "end": 8}],
         "parts": [{"start": 20, "end": 24, "function": 0}, {"start": 16, "end": 21, "function": 0}]})",
     R"(the part at 0x14 overlaps the part at 0x10)"},
    {"processor_not_text", R"({"processor": ["metapc"]})", R"("processor" must be a string)"},
    {"processor_too_long", too_long_processor.c_str(),
     R"("processor" is longer than 250 bytes)"},
    {"cursor_out_of_range", R"({"cursor": "0xffffffff"})",
     R"("cursor" is out of range (0x0 to 0xfffffffe))"},
};

// Makes one test of each row, so a new row needs no other change. gtest requires the names that
// test::case_name gives to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(cases, database_file_refusal, ::testing::ValuesIn(refusal_cases),
                         test::case_name{});

// The stray comma stands on the second line of the text, which is the line the message must give.
// Only the start of the message is compared, which leaves the wording of the details free.
TEST(database_file, text_that_is_not_json_is_refused_with_where) {
  const kernel::loaded_database loaded = kernel::parse_database_file("{\n  \"items\": [,]\n}", "x.json");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error.starts_with("x.json: not JSON: parse error at line 2")) << loaded.error;
  EXPECT_EQ(loaded.error.find('\n'), std::string::npos);
}

// The end of the message is the system's own text for a file that does not exist.
TEST(database_file, a_missing_file_is_refused) {
  const kernel::loaded_database loaded = kernel::load_database_file("/nonexistent/db.json");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error, "/nonexistent/db.json: cannot be opened: No such file or directory");
}

// One document mixes keys left out, keys given and keys unknown to the reader, with numbers both
// as integers and as "0x" strings. Functions and items are listed out of address order on purpose:
// the item at 0x21 (33) comes before the one at 32.
TEST(database_file, defaults_and_overrides) {
  kernel::loaded_database loaded = kernel::parse_database_file(R"({
    "comment": "unknown keys are ignored",
    "functions": [{"start": "0x20", "end": 40}, {"start": 0, "end": "0x10", "name": "f\u00e9"}],
    "items": [
      {"ea": "0x21", "size": 1, "kind": "data"},
      {"ea": 32, "size": 1, "mnemonic": "PUSH", "operands": ["ebp", "[eax+4]"],
       "target": "0xFFFFFFFF", "call": true, "bytes": "C3", "extra": 1},
      {"ea": 34, "size": 2, "kind": "data", "flags": 1536, "line": "\u0001\u0005x\u00ff"},
      {"ea": 36, "size": 1, "kind": "unexplored", "target": null},
      {"ea": 37, "size": 1, "target": 16}
    ]})", "db.json");
  // The assertion ends the test here on a refusal, since loaded.db is dereferenced next.
  ASSERT_TRUE(loaded) << loaded.error;
  kernel::database& db = *loaded.db;
  // The document has neither "processor" nor "cursor": the first falls back to a default, the
  // second stays unset.
  EXPECT_EQ(db.processor, "metapc");
  EXPECT_FALSE(db.cursor);
  ASSERT_EQ(db.functions.size(), 2u);
  EXPECT_EQ(db.functions[0], test::function(0, 16, "f\xE9"));
  EXPECT_EQ(db.functions[1], test::function(32, 40));

  const kernel::item* push = db.item_at(32);
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(push->flags, kernel::FLAGS_CODE);
  EXPECT_EQ(db.texts_of(*push).mnemonic(), "PUSH");
  // No "line" was given, so it is made up from the mnemonic, a space and the operands joined by a
  // comma and a space.
  EXPECT_EQ(db.texts_of(*push).line(), "PUSH ebp, [eax+4]");
  // 0xFFFFFFFF is allowed as a target, where it means none, although "ea" refuses the same value.
  EXPECT_EQ(push->target, NO_ADDR);
  EXPECT_TRUE(push->call);
  EXPECT_EQ(db.bytes_of(*push), "\xC3");
  // 33 is the item given as "0x21". It has no "flags", so its kind decides them.
  EXPECT_EQ(db.item_at(33)->flags, kernel::FLAGS_DATA);
  EXPECT_EQ(db.texts_of(*db.item_at(33)).line(), "");
  // This item gives both "kind" and "flags", and the number given is what counts: 1536 is 0x600.
  EXPECT_EQ(db.item_at(34)->flags, 0x600u);
  EXPECT_EQ(db.texts_of(*db.item_at(34)).line(), "\x01\x05x\xFF");
  EXPECT_EQ(db.item_at(36)->flags, kernel::FLAGS_UNEXPLORED);
  // A null target reads as no target.
  EXPECT_EQ(db.item_at(36)->target, NO_ADDR);
  EXPECT_EQ(db.item_at(37)->target, 16u);
  EXPECT_EQ(db.byte_at(34), 0);  // no bytes given: every byte 0
}

// Takes a database through the writer and back through the reader. The items are chosen for what
// could get lost on the way: control bytes, bytes above 127, missing bytes and unusual flags.
TEST(database_file, writer_text_loads_as_the_same_database) {
  kernel::item_record tagged = test::code(0x401000, 3, "mov", NO_ADDR, false, {"eax", "[ebp+\xE4h]"});
  // The literal is split after \x28 because a hexadecimal escape takes in every hexadecimal digit
  // that follows, and the address would become part of it. The length counts 10 bytes before the
  // address, 11 for "00401000eax" and 2 after.
  tagged.line = std::string("\x01\x05mov\x02\x05 \x01\x28" "00401000eax\x03\x22", 23);
  tagged.bytes = "\x8B\x45\xE4";
  kernel::item_record empty_bytes = test::code(0x401003, 2, "jz", 0x401000);
  // Covers an item that has no bytes of its own to write.
  empty_bytes.bytes.clear();
  kernel::item_record odd = test::data(0x401005, 1);
  // Sets bits in all four bytes of the flags, so a value cut short or rebuilt from the item's kind
  // would show.
  odd.flags = 0xDEADBEEF;
  // The items follow each other without a gap: 0x401000 plus the sizes 3, 2, 1 and 5 gives
  // 0x40100b, the end of the function.
  kernel::database original = kernel::database::from_items(
      {tagged, empty_bytes, odd, test::code(0x401006, 5, "call", 0x402000, true)},
      {test::function(0x401000, 0x40100b, "main\xFF")}, "metapc2");
  original.cursor = 0x401003;

  const std::string text = kernel::database_file_text(original);
  // Control bytes and bytes above 127 must leave as escapes. These five are looked for in their
  // raw form.
  EXPECT_EQ(text.find_first_of(std::string("\x01\x02\x03\x80\xFF", 5)), std::string::npos);
  kernel::loaded_database loaded = kernel::parse_database_file(text, "export.json");
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(loaded.db->processor, original.processor);
  EXPECT_EQ(loaded.db->cursor, original.cursor);
  EXPECT_EQ(loaded.db->functions, original.functions);
  ASSERT_EQ(loaded.db->regions.size(), 1u);
  // Compares the items as whole records, after the checks on the parts of the database that lie
  // outside them.
  EXPECT_EQ(test::records_of(*loaded.db), test::records_of(original));
}

// A function's parts go into the file only where there are any; read back,
// their addresses answer for their function, as before.
TEST(database_file, parts_load_as_they_were_written) {
  kernel::database original = kernel::database::from_items(
      {test::code(0x401000, 2, "jz", 0x401010), test::code(0x401002, 1, "retn"), test::code(0x401008, 1, "retn"),
       test::code(0x401010, 1, "retn")},
      {test::function(0x401000, 0x401003, "f"), test::function(0x401008, 0x401009, "g")});
  EXPECT_EQ(kernel::database_file_text(original).find("parts"), std::string::npos);
  original.parts = {{.start = 0x401010, .end = 0x401011, .function = 1}};
  kernel::loaded_database loaded = kernel::parse_database_file(kernel::database_file_text(original), "parts.json");
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(loaded.db->parts, original.parts);
  EXPECT_EQ(loaded.db->function_number(0x401010), 1);
  EXPECT_EQ(loaded.db->function_number(0x401011), NO_FUNCTION);
}

// The region starts out undecoded and without items, so "ret" can reach the text only if the
// writer has decode_region fill it first.
TEST(database_file, writer_decodes_regions_not_yet_decoded) {
  kernel::database lazy;
  lazy.regions.push_back(kernel::region{.start = 0x10, .end = 0x20, .decoded = false, .items = {}, .details = {}, .piece_starts = {}});
  lazy.decode_region = [](kernel::region& r) { r.add(test::code(0x10, 2, "ret")); };
  kernel::loaded_database loaded =
      kernel::parse_database_file(kernel::database_file_text(lazy), "lazy.json");
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(loaded.db->texts_of(*loaded.db->item_at(0x10)).mnemonic(), "ret");
  // The item reads back as two zero bytes, one for each byte of its size. The string is built by
  // count because a plain "\0\0" literal would end at its first NUL.
  EXPECT_EQ(loaded.db->bytes_of(*loaded.db->item_at(0x10)), std::string(2, '\0'));
}

}  // namespace
