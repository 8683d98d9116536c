#include "loader/entry_frame.h"

#include <optional>
#include <set>

namespace kernel::binary {
namespace {

// x86's DWARF register numbers of the stack pointer.
constexpr std::uint64_t RSP = 7;
constexpr std::uint64_t ESP = 4;
constexpr std::size_t LONGEST_LEB128 = 10;

class rules_reader {
 public:
  explicit rules_reader(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] bool done() const { return at_ == bytes_.size(); }
  bool byte(std::uint8_t& value) {
    if (done()) return false;
    value = static_cast<std::uint8_t>(bytes_[at_++]);
    return true;
  }
  bool unsigned_leb(std::uint64_t& value) {
    value = 0;
    for (std::size_t i = 0; i < LONGEST_LEB128; ++i) {
      std::uint8_t b = 0;
      if (!byte(b)) return false;
      value |= std::uint64_t{b & 0x7fu} << (7 * i);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool signed_leb(std::int64_t& value) {
    std::uint64_t bits = 0;
    std::size_t shift = 0;
    for (std::size_t i = 0; i < LONGEST_LEB128; ++i) {
      std::uint8_t b = 0;
      if (!byte(b)) return false;
      bits |= std::uint64_t{b & 0x7fu} << shift;
      shift += 7;
      if ((b & 0x80) == 0) {
        if (shift < 64 && (b & 0x40) != 0) bits |= ~std::uint64_t{0} << shift;
        value = static_cast<std::int64_t>(bits);
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct frame_rules {
  std::uint64_t cfa_register = 0;
  std::int64_t cfa_offset = 0;
  bool cfa_known = false;
  std::set<std::uint64_t> saved;  // registers saved in the frame
};

enum class step { went_on, advanced, unreadable };

// Applies one instruction; an advance ends the entry's first row.
step apply_one(rules_reader& r, frame_rules& rules, const frame_rules_context& context) {
  std::uint8_t opcode = 0;
  r.byte(opcode);
  std::uint64_t reg = 0;
  std::uint64_t offset = 0;
  std::int64_t factored = 0;
  switch (opcode >> 6) {
    case 1: return step::advanced;
    case 2:  // offset: the register in the opcode
      if (!r.unsigned_leb(offset)) return step::unreadable;
      rules.saved.insert(opcode & 0x3fu);
      return step::went_on;
    case 3:  // restore: back to the CIE's rule
      rules.saved.erase(opcode & 0x3fu);
      return step::went_on;
    default: break;
  }
  switch (opcode) {
    case 0x00: return step::went_on;  // nop
    case 0x02:
    case 0x03:
    case 0x04: return step::advanced;  // advance_loc1, 2, 4
    case 0x0c:                         // def_cfa
      if (!r.unsigned_leb(reg) || !r.unsigned_leb(offset)) return step::unreadable;
      rules.cfa_register = reg;
      rules.cfa_offset = static_cast<std::int64_t>(offset);
      rules.cfa_known = true;
      return step::went_on;
    case 0x0d:  // def_cfa_register
      if (!r.unsigned_leb(reg) || !rules.cfa_known) return step::unreadable;
      rules.cfa_register = reg;
      return step::went_on;
    case 0x0e:  // def_cfa_offset
      if (!r.unsigned_leb(offset) || !rules.cfa_known) return step::unreadable;
      rules.cfa_offset = static_cast<std::int64_t>(offset);
      return step::went_on;
    case 0x12:  // def_cfa_sf
      if (!r.unsigned_leb(reg) || !r.signed_leb(factored)) return step::unreadable;
      rules.cfa_register = reg;
      rules.cfa_offset = factored * context.data_alignment;
      rules.cfa_known = true;
      return step::went_on;
    case 0x13:  // def_cfa_offset_sf
      if (!r.signed_leb(factored) || !rules.cfa_known) return step::unreadable;
      rules.cfa_offset = factored * context.data_alignment;
      return step::went_on;
    case 0x05:  // offset_extended
      if (!r.unsigned_leb(reg) || !r.unsigned_leb(offset)) return step::unreadable;
      rules.saved.insert(reg);
      return step::went_on;
    case 0x11:  // offset_extended_sf
      if (!r.unsigned_leb(reg) || !r.signed_leb(factored)) return step::unreadable;
      rules.saved.insert(reg);
      return step::went_on;
    case 0x06:  // restore_extended
    case 0x07:  // undefined
    case 0x08:  // same_value
      if (!r.unsigned_leb(reg)) return step::unreadable;
      rules.saved.erase(reg);
      return step::went_on;
    case 0x2e:  // GNU_args_size
      return r.unsigned_leb(offset) ? step::went_on : step::unreadable;
    default: return step::unreadable;  // expressions, remembered states: not read here
  }
}

// False where an instruction is not read here.
bool apply(std::string_view bytes, frame_rules& rules, const frame_rules_context& context, bool& advanced) {
  rules_reader r(bytes);
  while (!r.done()) {
    switch (apply_one(r, rules, context)) {
      case step::went_on: break;
      case step::advanced: advanced = true; return true;
      case step::unreadable: return false;
    }
  }
  return true;
}

}  // namespace

entry_frame frame_at_entry(std::string_view common, std::string_view own, const frame_rules_context& context) {
  frame_rules rules;
  bool advanced = false;
  // The CIE's instructions hold for every address; an advance there would
  // make its entries' first rows differ from its own.
  if (!apply(common, rules, context, advanced) || advanced) return entry_frame::unknown;
  if (!apply(own, rules, context, advanced) || !rules.cfa_known) return entry_frame::unknown;
  rules.saved.erase(context.return_column);
  const std::uint64_t stack_pointer = context.address_size == 8 ? RSP : ESP;
  const bool as_called = rules.cfa_register == stack_pointer && rules.cfa_offset == context.address_size;
  return as_called && rules.saved.empty() ? entry_frame::call : entry_frame::inside;
}

}  // namespace kernel::binary
