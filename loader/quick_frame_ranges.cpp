#include "loader/quick_frame_ranges.h"

#include <string_view>
#include <unordered_map>

#include "loader/entry_frame.h"
#include "loader/work_spread.h"

namespace kernel::binary {
namespace {

// Pointer encodings (the low four bits: the form; the next three: what
// the value counts from; the top bit: the value is the pointer's address).
constexpr std::uint8_t OMITTED = 0xff;
constexpr std::uint8_t FORM_BITS = 0x0f;
constexpr std::uint8_t BASE_BITS = 0x70;
constexpr std::uint8_t FROM_HERE = 0x10;
constexpr std::uint8_t AS_IT_IS = 0x00;
constexpr std::uint8_t INDIRECT = 0x80;
// The longest LEB128 read here: nine bytes hold 63 bits, which LLVM reads
// whatever they are.
constexpr std::size_t LONGEST_LEB128 = 9;

// Reads one entry's fields, never past its end.
class cursor {
 public:
  cursor(std::string_view bytes, std::size_t at, std::size_t end, bool little_endian)
      : bytes_(bytes), at_(at), end_(end), little_endian_(little_endian) {}

  [[nodiscard]] std::size_t at() const { return at_; }
  [[nodiscard]] bool done() const { return at_ == end_; }

  bool byte(std::uint8_t& value) {
    if (at_ == end_) return false;
    value = static_cast<std::uint8_t>(bytes_[at_++]);
    return true;
  }
  bool fixed(std::size_t size, std::uint64_t& value) {
    if (end_ - at_ < size) return false;
    value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes_[at_ + (little_endian_ ? size - 1 - i : i)]);
      value = value << 8 | b;
    }
    at_ += size;
    return true;
  }
  bool skip(std::uint64_t size) {
    if (end_ - at_ < size) return false;
    at_ += static_cast<std::size_t>(size);
    return true;
  }
  // A LEB128 number of at most nine bytes, signed or not (its bits read
  // alike); its value is kept only unsigned.
  bool leb128(std::uint64_t* value = nullptr) {
    std::uint64_t read = 0;
    for (std::size_t i = 0; i < LONGEST_LEB128; ++i) {
      std::uint8_t b = 0;
      if (!byte(b)) return false;
      read |= std::uint64_t{b & 0x7fu} << (7 * i);
      if ((b & 0x80) == 0) {
        if (value != nullptr) *value = read;
        return true;
      }
    }
    return false;
  }
  // The same, sign-extended from its last byte's sign bit.
  bool signed_leb128(std::int64_t& value) {
    const std::size_t from = at_;
    std::uint64_t bits = 0;
    if (!leb128(&bits)) return false;
    const std::size_t shift = 7 * (at_ - from);
    if (shift < 64 && (bits >> (shift - 1) & 1) != 0) bits |= ~std::uint64_t{0} << shift;
    value = static_cast<std::int64_t>(bits);
    return true;
  }
  // The bytes from here to the entry's end.
  [[nodiscard]] std::string_view rest() const { return bytes_.substr(at_, end_ - at_); }
  bool c_string(std::string_view& text) {
    const std::size_t nul = bytes_.find('\0', at_);
    if (nul == std::string_view::npos || nul >= end_) return false;
    text = bytes_.substr(at_, nul - at_);
    at_ = nul + 1;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t at_;
  std::size_t end_;
  bool little_endian_;
};

// The size and signedness of a pointer's form: the address size, or 2, 4
// or 8 bytes; none for the forms compilers do not write (LEB128).
bool pointer_form(std::uint8_t encoding, std::uint8_t address_size, std::size_t& size, bool& is_signed) {
  is_signed = false;
  switch (encoding & FORM_BITS) {
    case 0x00: size = address_size; return address_size == 4 || address_size == 8;
    case 0x02: size = 2; return true;
    case 0x03: size = 4; return true;
    case 0x04: size = 8; return true;
    case 0x0a: size = 2; is_signed = true; return true;
    case 0x0b: size = 4; is_signed = true; return true;
    case 0x0c: size = 8; return true;
    default: return false;
  }
}

// Whether a pointer of this encoding is read here: as it is or from where
// it lies, and the address the pointer gives read as the pointer itself
// (the personality routine's, through the GOT) only where `indirect_too`.
bool readable_encoding(std::uint8_t encoding, std::uint8_t address_size, bool indirect_too = false) {
  std::size_t size = 0;
  bool is_signed = false;
  const std::uint8_t base = encoding & BASE_BITS;
  return pointer_form(encoding, address_size, size, is_signed) && (base == AS_IT_IS || base == FROM_HERE) &&
         (indirect_too || (encoding & INDIRECT) == 0);
}

// A pointer as LLVM reads it: the value widened to 64 bits, plus `here`
// when it counts from where it lies.
bool read_pointer(cursor& c, std::uint8_t encoding, std::uint64_t here, std::uint8_t address_size,
                  std::uint64_t& value) {
  std::size_t size = 0;
  bool is_signed = false;
  if (!pointer_form(encoding, address_size, size, is_signed) || !c.fixed(size, value)) {
    return false;
  }
  if (is_signed) {
    const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
    value = (value ^ sign) - sign;
  }
  if ((encoding & BASE_BITS) == FROM_HERE) value += here;
  return true;
}

// Whether the instructions up to the entry's end are all ones compilers
// write for x86 code, each whole before the end.
bool plain_instructions(cursor& c) {
  while (!c.done()) {
    std::uint8_t opcode = 0;
    c.byte(opcode);
    switch (opcode >> 6) {
      case 1:  // advance_loc, its delta in the opcode
      case 3:  // restore, its register in the opcode
        continue;
      case 2:  // offset: the register in the opcode, then the offset
        if (!c.leb128()) return false;
        continue;
      default: break;
    }
    bool whole = true;
    switch (opcode) {
      case 0x00:  // nop
      case 0x0a:  // remember_state
      case 0x0b:  // restore_state
        break;
      case 0x02: whole = c.skip(1); break;  // advance_loc1
      case 0x03: whole = c.skip(2); break;  // advance_loc2
      case 0x04: whole = c.skip(4); break;  // advance_loc4
      case 0x06:  // restore_extended
      case 0x07:  // undefined
      case 0x08:  // same_value
      case 0x0d:  // def_cfa_register
      case 0x0e:  // def_cfa_offset
      case 0x13:  // def_cfa_offset_sf
      case 0x2e:  // GNU_args_size
        whole = c.leb128();
        break;
      case 0x05:  // offset_extended
      case 0x09:  // register
      case 0x0c:  // def_cfa
      case 0x11:  // offset_extended_sf
      case 0x12:  // def_cfa_sf
      case 0x14:  // val_offset
      case 0x15:  // val_offset_sf
        whole = c.leb128() && c.leb128();
        break;
      case 0x0f: {  // def_cfa_expression: a block
        std::uint64_t length = 0;
        whole = c.leb128(&length) && c.skip(length);
        break;
      }
      case 0x10:    // expression: a register and a block
      case 0x16: {  // val_expression
        std::uint64_t length = 0;
        whole = c.leb128() && c.leb128(&length) && c.skip(length);
        break;
      }
      default: return false;
    }
    if (!whole) return false;
  }
  return true;
}

// What a CIE's FDEs are read with.
struct common_entry {
  std::uint8_t pointers = AS_IT_IS;  // the encoding of an FDE's start and size
  std::uint8_t lsda = OMITTED;       // of its language-specific data's pointer
  bool augmented = false;            // its FDEs have augmentation data
  bool signal_frame = false;         // an "S": the code starts a byte after the FDE's start
  std::string_view instructions;     // its initial instructions
  frame_rules_context rules;
};

// The CIE at `e` if it is plain: version 1 or 3, an augmentation of "z"
// followed by L, P, R or S each at most once, or none.
std::optional<common_entry> read_common(const frame_table& table, const frame_entry& e, bool little_endian,
                                        std::uint8_t address_size) {
  cursor c(table.bytes, e.offset + FRAME_LENGTH_SIZE + FRAME_ID_SIZE, e.end, little_endian);
  std::uint8_t version = 0;
  std::string_view augmentation;
  common_entry common;
  if (!c.byte(version) || (version != 1 && version != 3) || !c.c_string(augmentation) || !c.leb128() ||
      !c.signed_leb128(common.rules.data_alignment)) {
    return std::nullopt;
  }
  std::uint8_t return_column = 0;
  if (version == 1 ? !c.byte(return_column) : !c.leb128(&common.rules.return_column)) return std::nullopt;
  if (version == 1) common.rules.return_column = return_column;
  common.rules.address_size = address_size;
  if (!augmentation.empty()) {
    std::uint64_t length = 0;
    if (augmentation.front() != 'z' || !c.leb128(&length) || length > e.end - c.at()) return std::nullopt;
    const std::size_t data_end = c.at() + static_cast<std::size_t>(length);
    common.augmented = true;
    for (std::size_t i = 1; i < augmentation.size(); ++i) {
      const char letter = augmentation[i];
      if (augmentation.substr(1, i - 1).find(letter) != std::string_view::npos) return std::nullopt;
      bool read = true;
      switch (letter) {
        case 'L':
          read = c.byte(common.lsda) && (common.lsda == OMITTED || readable_encoding(common.lsda, address_size));
          break;
        case 'P': {
          std::uint8_t encoding = 0;
          std::uint64_t personality = 0;
          read = c.byte(encoding) && readable_encoding(encoding, address_size, true) &&
                 read_pointer(c, encoding, 0, address_size, personality);
          break;
        }
        case 'R': read = c.byte(common.pointers) && readable_encoding(common.pointers, address_size); break;
        case 'S': common.signal_frame = true; break;
        default: return std::nullopt;
      }
      if (!read) return std::nullopt;
    }
    if (c.at() != data_end) return std::nullopt;
  }
  common.instructions = c.rest();
  if (!plain_instructions(c)) return std::nullopt;
  return common;
}

struct described_code {
  code_range range;
  bool inside_frame = false;  // begins inside a frame (see entry_frame.h)
};

// The FDE's range, empty where it has none; nothing if it is not plain.
std::optional<described_code> read_description(const frame_table& table, const frame_entry& e,
                                               const common_entry& common, bool little_endian,
                                               std::uint8_t address_size) {
  cursor c(table.bytes, e.offset + FRAME_LENGTH_SIZE + FRAME_ID_SIZE, e.end, little_endian);
  code_range range;
  if (!read_pointer(c, common.pointers, table.address + c.at(), address_size, range.start) ||
      !read_pointer(c, common.pointers, 0, address_size, range.size)) {
    return std::nullopt;
  }
  if (common.augmented) {
    std::uint64_t length = 0;
    if (!c.leb128(&length) || length > e.end - c.at()) return std::nullopt;
    const std::size_t data_end = c.at() + static_cast<std::size_t>(length);
    std::uint64_t lsda = 0;
    if (common.lsda != OMITTED && !read_pointer(c, common.lsda, 0, address_size, lsda)) return std::nullopt;
    if (c.at() != data_end) return std::nullopt;
  }
  const std::string_view instructions = c.rest();
  if (!plain_instructions(c)) return std::nullopt;
  // A signal trampoline's frame is the kernel's, never a function's part.
  const bool inside = !common.signal_frame &&
                      frame_at_entry(common.instructions, instructions, common.rules) == entry_frame::inside;
  return described_code{.range = entry_code(range, common.signal_frame), .inside_frame = inside};
}

}  // namespace

std::optional<std::vector<code_range>> quick_frame_ranges(const frame_table& table,
                                                          std::span<const frame_entry> entries, bool little_endian,
                                                          std::uint8_t address_size,
                                                          std::vector<std::uint64_t>* inside_frame_starts) {
  std::unordered_map<std::size_t, common_entry> commons;
  for (const frame_entry& e : entries) {
    if (e.common) continue;
    const std::optional<common_entry> common = read_common(table, e, little_endian, address_size);
    if (!common) return std::nullopt;
    commons.emplace(e.offset, *common);
  }
  std::vector<code_range> ranges(entries.size());
  std::vector<char> plain(entries.size(), 1);   // char: written by several threads
  std::vector<char> inside(entries.size(), 0);
  constexpr std::size_t ENTRIES_PER_THREAD = 4096;
  spread_over_threads(
      entries.size(), threads_for(entries.size(), ENTRIES_PER_THREAD),
      [&](std::size_t i) {
        const frame_entry& e = entries[i];
        if (!e.common) return;
        const std::optional<described_code> described =
            read_description(table, e, commons.at(*e.common), little_endian, address_size);
        if (described) {
          ranges[i] = described->range;
          inside[i] = described->inside_frame ? 1 : 0;
        } else {
          plain[i] = 0;
        }
      },
      per_take_for(entries.size(), threads_for(entries.size(), ENTRIES_PER_THREAD)));
  if (std::find(plain.begin(), plain.end(), 0) != plain.end()) return std::nullopt;
  if (inside_frame_starts != nullptr) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (inside[i] != 0 && ranges[i].size != 0) inside_frame_starts->push_back(ranges[i].start);
    }
  }
  std::erase_if(ranges, [](const code_range& r) { return r.size == 0; });
  return ranges;
}

}  // namespace kernel::binary
