// Formats any bytes as x86 code through the formatter's hooks, which name
// branch targets, functions, data and strings: no crash or sanitizer report,
// plain texts without a colour tag, and the texts made without the line
// equal to those made with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/round_trip.h"
#include "loader/address_names.h"
#include "loader/instruction_text.h"

namespace {

using kernel::binary::address_space;

constexpr addr_t CODE_START = 0x401000;
constexpr addr_t DATA_START = 0x402000;

bool has_tag(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 1 && c <= 4; });
}

void check(const kernel::binary::instruction_text& with_line, const kernel::binary::instruction_text& without) {
  if (with_line.mnemonic.empty()) fuzz::abort_on_fault("instruction_text_fuzzer", "no mnemonic");
  if (has_tag(with_line.mnemonic) ||
      std::any_of(with_line.operands.begin(), with_line.operands.end(), has_tag)) {
    fuzz::abort_on_fault("instruction_text_fuzzer", "a colour tag in the plain text of " + with_line.mnemonic);
  }
  if (with_line.mnemonic != without.mnemonic || with_line.operands != without.operands) {
    fuzz::abort_on_fault("instruction_text_fuzzer", "the texts of " + with_line.mnemonic + " differ without the line");
  }
}

}  // namespace

// The first byte chooses 32- or 64-bit code; the rest is both the code at
// CODE_START and the data at DATA_START, where names and strings lie.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto mode = (data[0] & 1) != 0 ? kernel::binary::machine_mode::x86_64 : kernel::binary::machine_mode::x86_32;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto length = static_cast<std::uint32_t>(bytes.size());
  address_space space{.mode = mode, .sections = {}, .image_start = CODE_START,
                      .image_size = DATA_START + length - CODE_START, .addresses_listed = false,
                      .address_fields = {}, .moved_from = 0, .moved_size = 0, .moved_to = 0};
  space.sections.push_back(
      {.name = ".text", .start = CODE_START, .size = length, .contents = bytes, .executable = true});
  space.sections.push_back(
      {.name = ".data", .start = DATA_START, .size = length, .contents = bytes, .executable = false});
  static const std::string long_name(300, 'n');
  const auto decoder = kernel::binary::instruction_decoder::for_mode(mode);
  if (!decoder) fuzz::abort_on_fault("instruction_text_fuzzer", "no decoder for x86");
  const kernel::binary::address_names names{
      .space = &space,
      .decoder = &*decoder,
      .symbols = {{CODE_START, "start"}, {CODE_START + 8, long_name}, {DATA_START, "table"}},
      .cleaned = {},
      .made = {},
      .function_starts = {CODE_START, CODE_START + 8}};
  static kernel::binary::text_formatter formatter;
  static const bool set_up = formatter.set_up();
  if (!set_up) fuzz::abort_on_fault("instruction_text_fuzzer", "the formatter refused its settings");

  const addr_t end = CODE_START + length;
  for (addr_t ea = CODE_START; ea < end;) {
    kernel::binary::decoded_instruction decoded;
    if (!decoder->decode(space, ea, end, decoded)) {
      ++ea;
      continue;
    }
    check(formatter.format(decoded, names), formatter.format(decoded, names, false));
    ea += std::max<addr_t>(decoded.length(), 1);
  }
  return 0;
}
