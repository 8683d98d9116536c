// Two fingerprints of a function that survive its moving to another address:
// a CRC-32 of its code bytes without the branches whose bytes encode a
// target, and a digest of its normalized instruction text.
#include <array>
#include <cstring>
#include <span>

#include "analysis/function_graph.h"

namespace {

constexpr std::uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;  // reflected
constexpr std::size_t MNEMONIC_SIZE = 16;  // read only for its first letter
constexpr std::size_t TEXT_SIZE = 1024;

// A call or a jump with a target encodes that target (often relative to its
// own address) in its bytes, so it would tie the CRC to the layout.
bool is_branch_with_target(addr_t ea) noexcept {
  if (host_is_call(ea)) return true;
  char mnemonic[MNEMONIC_SIZE] = {};
  host_mnemonic(ea, mnemonic, MNEMONIC_SIZE);
  host_plain_text(mnemonic, mnemonic, MNEMONIC_SIZE);
  return host_first_code_ref(ea) != NO_ADDR && mnemonic[0] == 'j';
}

void write_hex(std::span<const std::uint8_t> bytes, char* out) noexcept {
  static constexpr char DIGITS[] = "0123456789abcdef";
  for (const std::uint8_t byte : bytes) {
    *out++ = DIGITS[byte >> 4];
    *out++ = DIGITS[byte & 0x0F];
  }
  *out = '\0';
}

}  // namespace

void function_graph::build_crc_table() noexcept {
  for (std::uint32_t index = 0; index < 256; ++index) {
    std::uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ CRC32_POLYNOMIAL : value >> 1;
    crc_table[index] = value;
  }
}

void function_graph::compute_code_crc() noexcept {
  code_crc = 0xFFFFFFFFu;
  for (addr_t ea = start; ea != NO_ADDR; ea = next_insn(ea)) {
    host_decode(ea);
    // The current instruction is shared host state: read it before anything
    // else can decode.
    const std::uint16_t size = host_insn_size.size;
    if (is_branch_with_target(ea)) continue;
    for (std::uint32_t offset = 0; offset < size; ++offset) {
      const std::uint8_t byte = host_byte(ea + offset);
      code_crc = crc_table[(code_crc ^ byte) & 0xFFu] ^ (code_crc >> 8);
    }
  }
  code_crc = ~code_crc;
}

void function_graph::compute_text_digest() noexcept {
  digest_context context{};
  host_digest_init(&context);
  char text[TEXT_SIZE] = {};
  for (addr_t ea = start; ea != NO_ADDR; ea = next_insn(ea)) {
    if (normalize_insn(ea, text)) host_digest_update(&context, text, std::strlen(text));
  }
  std::array<std::uint8_t, DIGEST_SIZE> digest{};
  host_digest_final(digest.data(), &context);
  static_assert(sizeof(text_digest) == 2 * DIGEST_SIZE + 1);
  write_hex(digest, text_digest);
}
