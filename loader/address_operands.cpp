#include "loader/address_operands.h"

namespace kernel::binary {
namespace {

constexpr ZyanU8 NO_BASE = 5;   // with mod 0: a 32-bit displacement alone
constexpr ZyanU8 NO_INDEX = 4;  // without REX.X
constexpr ZyanU8 SIB_RM = 4;

bool has_modrm(const decoded_instruction& d) { return (d.instruction.attributes & ZYDIS_ATTRIB_HAS_MODRM) != 0; }

}  // namespace

std::optional<addr_t> rip_relative_address(const decoded_instruction& d) {
  const auto& raw = d.instruction.raw;
  if (d.instruction.machine_mode != ZYDIS_MACHINE_MODE_LONG_64 || !has_modrm(d) || raw.modrm.mod != 0 ||
      raw.modrm.rm != NO_BASE) {
    return std::nullopt;
  }
  const std::uint64_t target = std::uint64_t{d.address} + d.length() + static_cast<std::uint64_t>(raw.disp.value);
  if ((target & 0xFFFFFFFF00000000ULL) != 0 || static_cast<addr_t>(target) == NO_ADDR) return std::nullopt;
  return static_cast<addr_t>(target);
}

std::optional<addr_t> indexed_table(const decoded_instruction& d, unsigned entry_size) {
  const auto& raw = d.instruction.raw;
  if (!has_modrm(d) || (d.instruction.attributes & ZYDIS_ATTRIB_HAS_SIB) == 0 || raw.modrm.mod != 0 ||
      raw.modrm.rm != SIB_RM || raw.sib.base != NO_BASE || (raw.sib.index == NO_INDEX && raw.rex.X == 0) ||
      (1U << raw.sib.scale) != entry_size) {
    return std::nullopt;
  }
  const auto table = static_cast<std::uint64_t>(raw.disp.value);
  const std::uint64_t address = d.instruction.machine_mode == ZYDIS_MACHINE_MODE_LONG_64 ? table : table & 0xFFFFFFFF;
  if ((address & 0xFFFFFFFF00000000ULL) != 0) return std::nullopt;
  return static_cast<addr_t>(address);
}

std::optional<immediate_field> moved_immediate(const decoded_instruction& d) {
  const ZydisMnemonic mnemonic = d.instruction.mnemonic;
  if (mnemonic != ZYDIS_MNEMONIC_MOV && mnemonic != ZYDIS_MNEMONIC_PUSH) return std::nullopt;
  const auto& imm = d.instruction.raw.imm[0];
  if (imm.size < 32 || imm.is_relative) return std::nullopt;
  if (imm.size > 32 && (imm.value.u & 0xFFFFFFFF00000000ULL) != 0) return std::nullopt;
  return immediate_field{.value = static_cast<addr_t>(imm.value.u), .at = d.address + imm.offset};
}

}  // namespace kernel::binary
