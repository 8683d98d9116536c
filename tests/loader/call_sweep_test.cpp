// A stripped binary's sweep for call targets decodes only the stretches
// whose bytes could hold a call or jump that adds a function, and finds the
// same functions as a sweep that decodes every stretch: the byte test never
// misses a direct call or jump that the decoder sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "loader/branch_bytes.h"
#include "loader/direct_branches.h"
#include "loader/file_bytes.h"
#include "loader/function_discovery.h"
#include "loader/instruction_decoder.h"
#include "loader/symbol_order.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/sample_files.h"
#include "tests/support/case_name.h"

namespace {

using kernel::binary::call_sweep;
using kernel::binary::function_start;
using kernel::binary::machine_mode;
using test::code_start;
using test::hex_bytes;

// ---- the byte test against the decoder ----

struct branch_case {
  const char* name;
  machine_mode mode;
  addr_t at;
  const char* bytes;  // one call or jump
};

void PrintTo(const branch_case& c, std::ostream* out) { *out << c.name; }

class BranchBytes : public testing::TestWithParam<branch_case> {};

TEST_P(BranchBytes, FindTheTargetTheDecoderGives) {
  const branch_case& c = GetParam();
  const std::string bytes = hex_bytes(c.bytes);
  kernel::binary::address_space space;
  space.mode = c.mode;
  space.sections.push_back({.name = ".text", .start = c.at, .size = static_cast<std::uint32_t>(bytes.size()),
                            .contents = bytes, .executable = true});
  const auto decoder = kernel::binary::instruction_decoder::for_mode(c.mode);
  ASSERT_TRUE(decoder);
  kernel::binary::decoded_instruction decoded;
  ASSERT_TRUE(decoder->decode(space, c.at, static_cast<addr_t>(c.at + bytes.size()), decoded));
  ASSERT_EQ(decoded.length(), bytes.size());
  const std::optional<addr_t> target = decoded.direct_target();
  ASSERT_TRUE(target);
  EXPECT_TRUE(kernel::binary::may_branch_to(bytes, c.at, c.mode, [&](addr_t t) { return t == *target; }))
      << "target " << std::hex << *target;
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, BranchBytes,
    testing::Values(branch_case{"call_rel32", machine_mode::x86_32, 0x401000, "e8 10 00 00 00"},
                    branch_case{"jmp_rel32_back", machine_mode::x86_32, 0x401000, "e9 00 f0 ff ff"},
                    branch_case{"jmp_rel8", machine_mode::x86_32, 0x401000, "eb 7f"},
                    branch_case{"jmp_rel8_back", machine_mode::x86_32, 0x401000, "eb 80"},
                    branch_case{"call_rel16", machine_mode::x86_32, 0x401000, "66 e8 10 00"},
                    branch_case{"jmp_rel16", machine_mode::x86_32, 0x401000, "66 e9 f0 ff"},
                    branch_case{"jmp_rel8_16_bits", machine_mode::x86_32, 0x401000, "66 eb 10"},
                    branch_case{"bnd_jmp", machine_mode::x86_32, 0x401000, "f2 e9 10 00 00 00"},
                    branch_case{"call_rel32_64", machine_mode::x86_64, 0x1000, "e8 10 00 00 00"},
                    branch_case{"call_with_operand_size_64", machine_mode::x86_64, 0x1000, "66 e8 10 00 20 00"},
                    branch_case{"call_with_rex_64", machine_mode::x86_64, 0x1000, "48 e8 f0 ff ff ff"},
                    branch_case{"jmp_with_prefixes_64", machine_mode::x86_64, 0x1000, "66 48 e9 10 00 00 00"},
                    branch_case{"jmp_rel8_64", machine_mode::x86_64, 0x1000, "eb fe"}),
    test::case_name{});

// The skip over eight bytes at a time finds the first byte E8 to EB as a
// plain walk does: of any value, at any offset, in a word or in the tail.
TEST(BranchBytes, CandidatesAreFoundWhereverTheyLie) {
  const auto plain_walk = [](std::string_view code, std::size_t from) {
    for (std::size_t q = from; q < code.size(); ++q) {
      const auto byte = static_cast<std::uint8_t>(code[q]);
      if (byte >= 0xE8 && byte <= 0xEB) return q;
    }
    return code.size();
  };
  for (std::size_t size = 0; size <= 19; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (unsigned value = 0; value < 256; ++value) {
        std::string code(size, '\x90');
        code[at] = static_cast<char>(value);
        if (at + 2 < size) code[at + 2] = '\xEB';  // a second one after it
        for (std::size_t from = 0; from <= size; ++from) {
          ASSERT_EQ(kernel::binary::branch_bytes_detail::next_branch_candidate(code, from), plain_walk(code, from))
              << "size " << size << " at " << at << " value " << value << " from " << from;
        }
      }
    }
  }
}

TEST(BranchBytes, NeedTheWholeDisplacementInTheStretch) {
  const auto any = [](addr_t) { return true; };
  // A call, a jump and a short jump cut off by the end of the stretch, and
  // code without any of their opcodes.
  for (const char* bytes : {"e8 00", "90 e9 00", "eb", "55 89 e5 5d c3 0f 84 00 00 00 00"}) {
    for (const machine_mode mode : {machine_mode::x86_32, machine_mode::x86_64}) {
      EXPECT_FALSE(kernel::binary::may_branch_to(hex_bytes(bytes), 0x401000, mode, any)) << bytes;
    }
  }
}

// ---- the two sweeps ----

struct swept {
  std::vector<function_start> unswept;  // the symbols' and the entry's alone
  std::vector<function_start> every_stretch;
  std::vector<function_start> where_starts_may_be;
};

std::vector<addr_t> addresses(const std::vector<function_start>& starts) {
  std::vector<addr_t> found;
  for (const function_start& start : starts) found.push_back(start.address);
  return found;
}

// The function starts of a binary's bytes, found both ways.
swept sweep_both_ways(std::string_view bytes) {
  const kernel::binary::file_bytes file = kernel::binary::file_bytes_of(bytes);
  kernel::binary::image_result read = kernel::binary::read_image(file.bytes);
  if (!read.read) {
    ADD_FAILURE() << read.error;
    return {};
  }
  kernel::binary::layout_result laid = kernel::binary::lay_out(*read.read, std::nullopt);
  if (!laid.mapped) {
    ADD_FAILURE() << laid.error;
    return {};
  }
  const kernel::binary::mapped_image& mapped = *laid.mapped;
  const auto decoder = kernel::binary::instruction_decoder::for_mode(mapped.space.mode);
  EXPECT_TRUE(decoder);
  if (!decoder) return {};
  const std::vector<std::uint32_t> order = kernel::binary::address_order(mapped.symbols);
  return {.unswept = find_function_starts(mapped, order, nullptr),
          .every_stretch = find_function_starts(mapped, order, &*decoder, call_sweep::every_stretch),
          .where_starts_may_be = find_function_starts(mapped, order, &*decoder, call_sweep::where_starts_may_be)};
}

bool same_starts(const std::vector<function_start>& a, const std::vector<function_start>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.address == y.address && x.size == y.size;
         });
}

std::string file_contents(const std::string& path) {
  const kernel::binary::file_bytes file = kernel::binary::read_file_bytes(path);
  EXPECT_EQ(file.error, "") << path;
  return std::string(file.bytes);
}

TEST(CallSweep, FindsTheSameFunctionsInTheStrippedSamples) {
  for (const std::string& path : {test::stripped_elf, test::stripped_pe}) {
    const swept found = sweep_both_ways(file_contents(path));
    EXPECT_TRUE(same_starts(found.every_stretch, found.where_starts_may_be)) << path;
    // The sweep has something to find there: functions no symbol gives.
    EXPECT_GT(found.every_stretch.size(), found.unswept.size()) << path;
  }
}

// Pseudo-random bytes decode as a mix of every kind of instruction, calls
// and jumps among them; a megabyte of them is swept in pieces on several
// threads, between functions with and without sizes, and with functions
// inside sized ones, past whose own size targets may start functions.
TEST(CallSweep, FindsTheSameFunctionsInAMegabyteOfMixedCode) {
  std::string code(std::size_t{1} << 20, '\0');
  std::uint32_t state = 12345;
  for (char& byte : code) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  // Near calls and jumps, within 32 KB, so that they reach the code.
  for (std::size_t i = 0; i + 4 < code.size(); ++i) {
    const auto opcode = static_cast<unsigned char>(code[i]);
    if (opcode != 0xE8 && opcode != 0xE9) continue;
    const char high = (code[i + 2] & 0x80) != 0 ? '\xff' : '\0';
    code[i + 3] = high;
    code[i + 4] = high;
  }
  test::elf_file file = test::x86_code(code);
  file.symbols[0].size = 0x100;
  for (std::size_t at = 0x10000; at < code.size(); at += 0x10000) {
    file.symbols.push_back(test::function_symbol("g" + std::to_string(at), code_start + at, at % 0x20000 == 0 ? 0x800 : 0));
    if (at % 0x20000 == 0) file.symbols.push_back(test::function_symbol("h" + std::to_string(at), code_start + at + 0x200, 0x40));
  }
  file.dynamic_symbols = true;
  file.entry = code_start + 0x1000;
  const swept found = sweep_both_ways(file.bytes());
  EXPECT_GT(found.every_stretch.size(), found.unswept.size());
  EXPECT_TRUE(same_starts(found.every_stretch, found.where_starts_may_be));
  const auto past_an_inner_function = [](const function_start& s) {
    const addr_t offset = (s.address - code_start) % 0x20000;
    return s.address >= code_start + 0x20000 && s.size == 0 && offset > 0x240 && offset < 0x800;
  };
  EXPECT_TRUE(std::any_of(found.every_stretch.begin(), found.every_stretch.end(), past_an_inner_function))
      << "some target lies inside a sized function, past the size of one inside it";
}

struct sweep_case {
  const char* name;
  const char* code;  // at code_start
  std::size_t f_size;  // f's, from code_start
  std::size_t entry;   // from code_start
  std::vector<std::size_t> starts;  // every function start, from code_start
};

void PrintTo(const sweep_case& c, std::ostream* out) { *out << c.name; }

class CallSweep : public testing::TestWithParam<sweep_case> {};

TEST_P(CallSweep, FindsTheSameFunctionsAsDecodingEverything) {
  const sweep_case& c = GetParam();
  test::elf_file file = test::x86_code(hex_bytes(c.code));
  file.symbols[0].size = c.f_size;
  file.dynamic_symbols = true;
  file.entry = code_start + c.entry;
  const swept found = sweep_both_ways(file.bytes());
  std::vector<addr_t> expected;
  for (const std::size_t offset : c.starts) expected.push_back(static_cast<addr_t>(code_start + offset));
  EXPECT_EQ(addresses(found.every_stretch), expected);
  EXPECT_TRUE(same_starts(found.every_stretch, found.where_starts_may_be));
}

// f: "xor eax, eax; ret" and padding to 0x10, then the entry's code.
#define F_THEN "31 c0 c3 cc cc cc cc cc cc cc cc cc cc cc cc cc "

INSTANTIATE_TEST_SUITE_P(
    Stretches, CallSweep,
    testing::Values(
        // call 0x1b; ret | 0x1b: ret
        sweep_case{"call", F_THEN "e8 06 00 00 00 c3 cc cc cc cc cc c3", 0x10, 0x10, {0, 0x10, 0x1b}},
        // a short jump back into f's padding, which f's size leaves out
        sweep_case{"short_tail_jump", F_THEN "eb f6", 3, 0x10, {0, 8, 0x10}},
        // a jump within the entry's own stretch starts nothing
        sweep_case{"jump_within", F_THEN "eb 00 c3", 0x10, 0x10, {0, 0x10}},
        // f's own code calls into the entry's stretch
        sweep_case{"from_the_sized_function", "e8 0f 00 00 00 c3 cc cc cc cc cc cc cc cc cc cc c3 cc cc cc c3",
                   0x10, 0x10, {0, 0x10, 0x14}},
        // a jump into f starts nothing, and nothing else is there
        sweep_case{"into_the_sized_function", F_THEN "e9 eb ff ff ff", 0x10, 0x10, {0, 0x10}},
        // a call through a register: no target to find
        sweep_case{"indirect", F_THEN "ff d0 c3", 0x10, 0x10, {0, 0x10}}),
    test::case_name{});

// ---- stretches decoded ahead in pieces ----

// Code whose pieces mostly begin inside an instruction: calls, jumps, long
// moves, a byte that does not decode (0f ff), and a call whose last bytes
// lie past the end.
constexpr const char* piece_code =
    "e8 00 01 00 00 b8 e8 e9 eb 00 eb fe 0f ff 48 c7 c0 e9 00 00 00 e9 10 00 00 00 "
    "66 e8 05 00 90 90 c3 f2 e9 00 00 00 00 e8 11 22";

kernel::binary::address_space space_of(machine_mode mode, const std::string& code) {
  kernel::binary::address_space space;
  space.mode = mode;
  space.sections.push_back({.name = ".text", .start = code_start, .size = static_cast<std::uint32_t>(code.size()),
                            .contents = code, .executable = true});
  return space;
}

TEST(DecodedStretches, GiveTheBranchesOfThePlainDecodingFromAnyAddressToAnyLimit) {
  const std::string code = hex_bytes(piece_code);
  const auto end = static_cast<addr_t>(code_start + code.size());
  for (const machine_mode mode : {machine_mode::x86_32, machine_mode::x86_64}) {
    const kernel::binary::address_space space = space_of(mode, code);
    const auto decoder = kernel::binary::instruction_decoder::for_mode(mode);
    ASSERT_TRUE(decoder);
    const kernel::binary::decoded_stretches plain(space, *decoder, {});
    EXPECT_GE(plain.between(code_start, end).size(), 4u);
    const std::vector<kernel::binary::code_stretch> whole{{.start = code_start, .end = end}};
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 7u, 16u, 64u}) {
      const kernel::binary::decoded_stretches ahead(space, *decoder, whole, piece);
      for (addr_t from = code_start; from < end; ++from) {
        for (addr_t limit = from + 1; limit <= end; ++limit) {
          ASSERT_EQ(ahead.between(from, limit), plain.between(from, limit))
              << "pieces of " << piece << " from " << std::hex << from << " to " << limit;
        }
      }
    }
  }
}

TEST(DecodedStretches, OfTheStrippedSamplesGiveTheBranchesOfThePlainDecoding) {
  for (const std::string& path : {test::stripped_elf, test::stripped_pe}) {
    const std::string bytes = file_contents(path);
    const kernel::binary::file_bytes file = kernel::binary::file_bytes_of(bytes);
    kernel::binary::image_result read = kernel::binary::read_image(file.bytes);
    ASSERT_TRUE(read.read) << read.error;
    kernel::binary::layout_result laid = kernel::binary::lay_out(*read.read, std::nullopt);
    ASSERT_TRUE(laid.mapped) << laid.error;
    const kernel::binary::address_space& space = laid.mapped->space;
    const auto decoder = kernel::binary::instruction_decoder::for_mode(space.mode);
    ASSERT_TRUE(decoder);
    const kernel::binary::decoded_stretches plain(space, *decoder, {});
    for (const kernel::binary::section_map& section : space.sections) {
      if (!section.executable) continue;
      const std::vector<kernel::binary::code_stretch> whole{{.start = section.start, .end = section.file_end()}};
      for (const std::size_t piece : {13u, 64u, 4096u}) {
        const kernel::binary::decoded_stretches ahead(space, *decoder, whole, piece);
        EXPECT_EQ(ahead.between(section.start, section.file_end()), plain.between(section.start, section.file_end()))
            << path << " " << section.name << " in pieces of " << piece;
      }
    }
  }
}

}  // namespace
