// The host's answers over a binary's database, and its lazy decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "analysis/function_graph.h"
#include "host/host.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/sample_files.h"
#include "tests/support/test_host.h"

namespace {

using test::code_start;
using test::hex_bytes;

// 0x401000 push ebp; call 0x40100c; jz 0x40100c; call eax; jmp eax;
// 0x40100c ret; int3 (padding); ff (no instruction); inc ebx
const char* const answers_code = "55 e8 06 00 00 00 74 04 ff d0 ff e0 c3 cc ff ff c3";

// One address of the sample code and what each host query must answer there. The rows also cover
// addresses where no instruction starts, so a query has to cope with any byte, not just the first
// of an instruction.
struct answer_case {
  const char* what;
  addr_t ea;
  std::uint32_t flags;
  // NO_ADDR where the instruction names no fixed destination. This is independent of `call`: the
  // indirect call is a call without a reference, the conditional jump a reference without a call.
  addr_t code_ref;
  bool call;
  // Zero where no instruction starts: inside another one, in padding, or at a byte that does not
  // decode.
  std::uint16_t decoded_size;
};

TEST(HostAnswers, FlagsReferencesCallsAndSizes) {
  const test::scoped_database installed(test::load_image(test::code_image(hex_bytes(answers_code))));
  // Both direct branches land here: the call at offset 1 is 5 bytes long and adds 6, the jump at
  // offset 6 is 2 bytes long and adds 4, and each gives 12.
  const addr_t ret = code_start + 12;
  const answer_case cases[] = {
      {"push", code_start, 0x600, NO_ADDR, false, 1},
      {"direct call", code_start + 1, 0x600, ret, true, 5},
      {"inside the call", code_start + 2, 0, NO_ADDR, false, 0},
      {"conditional jump", code_start + 6, 0x600, ret, false, 2},
      {"indirect call", code_start + 8, 0x600, NO_ADDR, true, 2},
      {"indirect jump", code_start + 10, 0x600, NO_ADDR, false, 2},
      {"return", ret, 0x600, NO_ADDR, false, 1},
      {"padding", code_start + 13, 0, NO_ADDR, false, 0},
      {"undecodable byte", code_start + 14, 0x400, NO_ADDR, false, 0},
      {"after the bad byte", code_start + 15, 0x600, NO_ADDR, false, 2},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host_flags(c.ea), c.flags);
    EXPECT_EQ(host_first_code_ref(c.ea), c.code_ref);
    EXPECT_EQ(host_is_call(c.ea), c.call);
    // The size comes back through the global host_insn_size, so it must be read after this call.
    // The row inside the call follows one of size 5 and expects 0, so a failed decode must not
    // leave the old size behind.
    host_decode(c.ea);
    EXPECT_EQ(host_insn_size.size, c.decoded_size);
  }
}

TEST(HostAnswers, BytesComeFromTheFile) {
  const test::scoped_database installed(test::load_image(test::code_image(hex_bytes(answers_code))));
  EXPECT_EQ(host_byte(code_start), 0x55);
  EXPECT_EQ(host_byte(code_start + 13), 0xcc);                 // padding, no item, still the file's byte
  EXPECT_EQ(host_byte(test::hello_string), 'H');               // data: no items either
  EXPECT_EQ(host_byte(test::plain_number + 3), 0x12);
  EXPECT_EQ(host_byte(test::zero_filled + 0x80), 0x00);        // zero-filled section
  // Unloaded addresses read as 0xFF, unlike zero-filled ones, but a loaded byte can hold 0xFF too,
  // as at code_start + 14.
  EXPECT_EQ(host_byte(0x500000), 0xFF);                        // nothing loaded there
}

TEST(HostAnswers, TextsOfAnInstruction) {
  // The pushed immediate is little-endian: 00 20 40 00 is 0x402000, the address the operand's text
  // names.
  const test::scoped_database installed(test::load_image(test::code_image(hex_bytes("68 00 20 40 00 c3"))));
  char text[1024];
  host_mnemonic(code_start, text, sizeof text);
  EXPECT_STREQ(text, "push");
  host_operand_text(code_start, text, sizeof text, 0);
  EXPECT_EQ(test::plain(text), "offset asc_402000");
  host_operand_text(code_start, text, sizeof text, 1);
  EXPECT_STREQ(text, "");
  host_disasm_line(code_start, text, sizeof text, 0);
  EXPECT_EQ(test::plain(text), "push    offset asc_402000  ; \"Hello\\n\"");
  EXPECT_STREQ(host_database_info.processor, "metapc");
}

// Reads only each region's flag, so counting decodes nothing itself.
std::size_t decoded_regions(const kernel::database& db) {
  return static_cast<std::size_t>(
      std::count_if(db.regions.begin(), db.regions.end(), [](const kernel::region& r) { return r.decoded; }));
}

TEST(LazyDecoding, NothingIsDecodedUntilTouched) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  kernel::database db = test::load_or_fail(test::sample_pe);
  ASSERT_GT(db.regions.size(), 100u);
  EXPECT_EQ(decoded_regions(db), 0u);
  const kernel::function* main = test::function_named(db, "_main");
  ASSERT_NE(main, nullptr);
  // Asking for an item is what triggers decoding, and only of the region that holds it; finding
  // the function by name does not.
  ASSERT_NE(db.item_at(main->start), nullptr);
  EXPECT_EQ(decoded_regions(db), 1u);
}

TEST(LazyDecoding, OneFunctionsAnalysisDecodesAFewRegions) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  kernel::database db = test::load_or_fail(test::sample_pe);
  const std::size_t total = db.regions.size();
  const kernel::function* main = test::function_named(db, "_main");
  ASSERT_NE(main, nullptr);
  // Taken before the database is moved into the host below, as is the region count; later checks
  // go through kernel::host().db.
  const std::int32_t number = db.function_number(main->start);
  const test::scoped_database installed(std::move(db));
  const auto graph = std::make_unique<function_graph>(number);
  graph->analyze();
  EXPECT_GT(graph->insn_count, 10);
  EXPECT_LE(decoded_regions(kernel::host().db), 3u);
  // Matters for a file of three regions or fewer, where the bound above would hold even with
  // everything decoded.
  EXPECT_LT(decoded_regions(kernel::host().db), total);
  graph->release();
}

}  // namespace
