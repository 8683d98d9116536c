// A host answer whose lookup throws is replaced by its fallback, which the
// plug-in draws on with: the host keeps the first such failure, and the
// activation it spoilt ends without a graph.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "host/host.h"
#include "kernel/plugin_host.h"
#include "matching/fingerprint_table.h"
#include "plugin/plugin.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"

namespace {

// A function of two blocks at 0x401000..0x401008 in one region, decoded
// when first touched; decoding throws what `fail` throws while it is set.
struct failing_decoder {
  // The default message is the text the tests later find as the recorded reason; a null function
  // here lets decoding succeed.
  std::function<void()> fail = [] { throw std::runtime_error("the decoder failed"); };

  // The returned database holds a callback that captures this decoder, so the decoder must outlive
  // it; the tests declare the decoder first for that reason.
  kernel::database database() {
    kernel::database db;
    db.functions = {test::function(0x401000, 0x401008, "sample")};
    // The region starts undecoded and without items, so a lookup inside it has to run
    // decode_region first and meets the exception there.
    db.regions.push_back(kernel::region{.start = 0x401000, .end = 0x401008, .decoded = false, .items = {},
                                        .details = {}, .piece_starts = {}});
    db.decode_region = [this](kernel::region& r) {
      // Throwing before the first add leaves the region empty. Since `fail` is read on each call,
      // clearing it also changes a database that is already installed.
      if (fail) fail();
      r.add(test::code(0x401000, 2, "test", NO_ADDR, false, {"eax", "eax"}));
      r.add(test::code(0x401002, 2, "jz", 0x401007, false, {"short loc_401007"}));
      r.add(test::code(0x401004, 3, "inc", NO_ADDR, false, {"eax"}));
      r.add(test::code(0x401007, 1, "retn"));
    };
    return db;
  }
};

// The callable both performs the lookup and checks its result; `operation` must be spelled exactly
// as the host records it.
struct answer_case {
  const char* operation;
  std::function<bool()> answers_fallback;
};

// Filling the buffer with 'x' first means a terminator at the front can only have been written by
// the lookup, not left over from initialization.
bool empty_text(const std::function<std::int32_t(char*, std::size_t)>& ask) {
  std::array<char, 64> buffer{};
  buffer.fill('x');
  return ask(buffer.data(), buffer.size()) == 0 && buffer[0] == '\0';
}

TEST(failed_answer, each_lookup_answers_its_fallback_and_is_recorded) {
  // Most fallbacks differ from the real answer: the jz at 0x401002 has the target 0x401007, and
  // 0x401004 has a predecessor, so NO_ADDR is wrong for both. The item at 0x401000 is no call
  // either way, so for host_is_call only the recorded failure tells the two apart.
  const std::array cases{
      answer_case{"host_first_code_ref", [] { return host_first_code_ref(0x401002) == NO_ADDR; }},
      answer_case{"host_is_call", [] { return !host_is_call(0x401000); }},
      answer_case{"host_next_item", [] { return host_next_item(0x401000) == NO_ADDR; }},
      answer_case{"host_prev_item", [] { return host_prev_item(0x401004) == NO_ADDR; }},
      answer_case{"host_flags", [] { return host_flags(0x401000) == 0; }},
      answer_case{"host_decode", [] { return host_decode(0x401000) == 0 && host_insn_size.size == 0; }},
      answer_case{"host_byte", [] { return host_byte(0x401000) == 0xFF; }},
      answer_case{"host_mnemonic",
                  [] { return empty_text([](char* b, std::size_t n) { return host_mnemonic(0x401000, b, n); }); }},
      answer_case{"host_operand_text", [] {
                    return empty_text([](char* b, std::size_t n) { return host_operand_text(0x401000, b, n, 0); });
                  }},
      answer_case{"host_disasm_line", [] {
                    return empty_text([](char* b, std::size_t n) { return host_disasm_line(0x401000, b, n, 0); });
                  }},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.operation);
    // Each case needs its own database: only the first failure is kept, so a shared one would go
    // on naming host_first_code_ref.
    failing_decoder decoder;
    const test::scoped_database db(decoder.database());
    // This runs the lookup, so the checks of the recorded state have to come after it.
    EXPECT_TRUE(c.answers_fallback());
    ASSERT_TRUE(db.state().failed_answer);
    EXPECT_EQ(db.state().failed_answer->operation, c.operation);
    EXPECT_EQ(kernel::failed_answer_line(*db.state().failed_answer),
              std::string("the host could not answer ") + c.operation + ": the decoder failed");
  }
}

TEST(failed_answer, the_first_failure_is_kept_with_its_reason) {
  struct reason_case {
    std::function<void()> fail;
    const char* line;
  };
  // A standard exception gives its own message, bad_alloc a fixed text, and a thrown value that is
  // no exception, such as the int 7, a general one.
  const std::array cases{
      reason_case{[] { throw std::runtime_error("no room for 00401000"); },
                  "the host could not answer host_mnemonic: no room for 00401000"},
      reason_case{[] { throw std::bad_alloc(); }, "the host could not answer host_mnemonic: out of memory"},
      reason_case{[] { throw 7; }, "the host could not answer host_mnemonic: unexpected failure"},
  };
  for (const reason_case& c : cases) {
    SCOPED_TRACE(c.line);
    failing_decoder decoder;
    decoder.fail = c.fail;
    const test::scoped_database db(decoder.database());
    std::array<char, 16> mnemonic{};
    host_mnemonic(0x401000, mnemonic.data(), mnemonic.size());
    host_next_item(0x401000);  // fails too, after the first
    ASSERT_TRUE(db.state().failed_answer);
    // The line still names host_mnemonic, which shows that the failing host_next_item did not
    // replace the record.
    EXPECT_EQ(kernel::failed_answer_line(*db.state().failed_answer), c.line);
  }
}

TEST(failed_answer, spoils_its_activation_and_no_other) {
  failing_decoder decoder;
  const test::scoped_temp_file output;
  kernel::ui_settings ui = test::quiet_ui(0x401000);
  ui.output_path = output.path();
  ui.print_shown_paths = false;
  const test::scoped_database db(decoder.database(), ui);
  EXPECT_EQ(kernel::run_plugin(PLUGIN), kernel::plugin_outcome::failed_answer);
  ASSERT_TRUE(db.state().failed_answer);
  EXPECT_EQ(db.state().failed_answer->reason, "the decoder failed");

  // The installed database sees this change through the captured decoder, so it needs no
  // reinstalling.
  decoder.fail = nullptr;  // the next activation's lookups answer
  // run_activation is called directly here, so the test itself brackets it with init_entry and
  // term_entry.
  ASSERT_NE(PLUGIN.init_entry(), 0);
  EXPECT_EQ(kernel::run_activation(PLUGIN, ui), kernel::plugin_outcome::graph_shown);
  // The failure recorded by the earlier run must not carry over into this activation.
  EXPECT_FALSE(db.state().failed_answer);
  // The label comes from the jz operand, so finding it shows that the decoded texts reached the
  // output file.
  EXPECT_NE(test::read_file(output.path()).find("loc_401007"), std::string::npos);
  PLUGIN.term_entry();
}

// The fingerprints that diff matches functions by are refused, not matched.
TEST(failed_answer, spoils_the_fingerprints_of_a_database) {
  failing_decoder decoder;
  const test::scoped_database db(decoder.database());
  const kernel::matching::table_result result = kernel::matching::fingerprint_database({});
  EXPECT_FALSE(result.table);
  ASSERT_TRUE(db.state().failed_answer);
  EXPECT_EQ(result.error, kernel::failed_answer_line(*db.state().failed_answer));

  decoder.fail = nullptr;
  // Unlike the activation test, this one installs a fresh database, whose region is undecoded
  // again.
  kernel::install_database(decoder.database(), test::quiet_ui());
  const kernel::matching::table_result answered = kernel::matching::fingerprint_database({});
  ASSERT_TRUE(answered.table);
  EXPECT_EQ(answered.table->functions.size(), 1u);
}

}  // namespace
