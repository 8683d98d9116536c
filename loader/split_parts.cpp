#include "loader/split_parts.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace kernel::binary {
namespace {

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// What reaches a candidate: the functions whose direct jumps do, and
// whether anything else does (a call, a branch outside every function).
struct reached {
  std::vector<std::size_t> jumped_from;  // indices into `all`, each once
  bool conditionally = false;            // by a conditional jump among them
  bool otherwise = false;
};

// The candidates' ranges, by index into `all`, in start order.
struct candidates {
  std::vector<std::size_t> indices;
  const std::vector<function>& all;
  addr_t lowest = NO_ADDR;  // of their starts
  addr_t highest = 0;       // of their ends
  // Whether an address from lowest on is a candidate's: most of the bytes
  // the sweep of branch bytes asks about are none. Left empty where the
  // candidates lie so far apart that it would take more room than the
  // code itself (sections far apart in the address space).
  std::vector<bool> covered;

  void add(std::size_t i) {
    indices.push_back(i);
    lowest = std::min(lowest, all[i].start);
    highest = std::max(highest, all[i].end);
  }
  // After the last add; `code_bytes`: the code there is in all.
  void cover(std::uint64_t code_bytes) {
    if (indices.empty() || (highest - lowest) / 8 > code_bytes) return;
    covered.assign(highest - lowest, false);
    for (const std::size_t i : indices) {
      std::fill(covered.begin() + (all[i].start - lowest), covered.begin() + (all[i].end - lowest), true);
    }
  }
  // The candidate whose range holds ea, or NONE.
  [[nodiscard]] std::size_t holding(addr_t ea) const {
    if (ea < lowest || ea >= highest || (!covered.empty() && !covered[ea - lowest])) return NONE;
    const auto after = std::upper_bound(indices.begin(), indices.end(), ea,
                                        [&](addr_t a, std::size_t i) { return a < all[i].start; });
    if (after == indices.begin()) return NONE;
    const std::size_t i = *std::prev(after);
    return ea < all[i].end ? i : NONE;
  }
};

// The function of `all` that holds ea, or NONE.
std::size_t function_holding(const std::vector<function>& all, addr_t ea) {
  const auto after =
      std::upper_bound(all.begin(), all.end(), ea, [](addr_t a, const function& f) { return a < f.start; });
  if (after == all.begin() || ea >= std::prev(after)->end) return NONE;
  return static_cast<std::size_t>(std::prev(after) - all.begin());
}

std::int32_t little_endian_int32(const char* bytes) {
  const auto byte = [bytes](int i) { return std::uint32_t{static_cast<std::uint8_t>(bytes[i])}; };
  return static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}

// The high bit of each byte of a word (read little-endian) that may begin
// a direct branch with a 32-bit displacement: E8 or E9 (top seven bits
// 1110100), or 0F. A byte right after a marked one may be marked too (the
// borrow runs on), never one missed; most words of code mark none.
std::uint64_t long_branch_marks(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t HIGH = 0x8080808080808080;
  const auto zero_bytes = [](std::uint64_t x) { return (x - ONES) & ~x & HIGH; };
  return zero_bytes((word & 0xFEFEFEFEFEFEFEFE) ^ 0xE8E8E8E8E8E8E8E8) | zero_bytes(word ^ 0x0F0F0F0F0F0F0F0F);
}

// How far from its opcode a branch with an 8-bit displacement reaches, at
// most: back 126 bytes, on 129.
constexpr addr_t SHORT_REACH = 130;

// The stretches [start, end) within SHORT_REACH of a candidate, merged, in
// address order: only there may a short branch reach one.
std::vector<std::pair<addr_t, addr_t>> near_candidates(const candidates& wanted) {
  std::vector<std::pair<addr_t, addr_t>> near;
  for (const std::size_t i : wanted.indices) {
    const function& f = wanted.all[i];
    const addr_t start = f.start - std::min(f.start, SHORT_REACH);
    const addr_t end = f.end + std::min<addr_t>(NO_ADDR - f.end, SHORT_REACH);
    if (!near.empty() && start <= near.back().second) {
      near.back().second = std::max(near.back().second, end);
    } else {
      near.emplace_back(start, end);
    }
  }
  return near;
}

// Calls found(at, candidate) for every byte of the executable sections that may begin
// a direct call, jump or conditional jump into a candidate: E8, E9 and
// 0F 8x with 32-bit displacements, EB and 7x with 8-bit ones. Bytes that
// decode otherwise may count too; decoding tells them apart. The long
// branches come in address order, then the short ones, which are looked
// for only near the candidates.
template <typename Found>
void find_branch_bytes(const address_space& space, const candidates& wanted, Found found) {
  // The candidate the displacement of `size` bytes (1 or 4) at q + field
  // reaches.
  const auto reaches = [&](const section_map& section, std::size_t q, std::size_t field, std::size_t size) {
    const std::string_view code = section.contents;
    if (q + field + size > code.size()) return NONE;
    const std::int64_t displacement = size == 1 ? static_cast<std::int8_t>(code[q + field])
                                                : little_endian_int32(code.data() + q + field);
    const std::uint64_t target =
        std::uint64_t{section.start} + q + field + size + static_cast<std::uint64_t>(displacement);
    return target < NO_ADDR ? wanted.holding(static_cast<addr_t>(target)) : NONE;
  };
  const auto report = [&](const section_map& section, std::size_t q, std::size_t hit) {
    if (hit != NONE) found(static_cast<addr_t>(section.start + q), hit);
  };
  const auto try_long = [&](const section_map& section, std::size_t q) {
    const std::string_view code = section.contents;
    const auto byte = static_cast<std::uint8_t>(code[q]);
    if (byte == 0xE8 || byte == 0xE9) {
      report(section, q, reaches(section, q, 1, 4));
    } else if (byte == 0x0F && q + 1 < code.size() && (static_cast<std::uint8_t>(code[q + 1]) & 0xF0) == 0x80) {
      report(section, q, reaches(section, q, 2, 4));
    }
  };
  const std::vector<std::pair<addr_t, addr_t>> near = near_candidates(wanted);
  for (const section_map& section : space.sections) {
    if (!section.executable) continue;
    const std::string_view code = section.contents;
    std::size_t q = 0;
    for (; q + sizeof(std::uint64_t) <= code.size(); q += sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, code.data() + q, sizeof word);
      // Only the bytes the test marks are tried, in address order (the
      // marks of a little-endian word's bytes run from its low bits).
      for (std::uint64_t marked = long_branch_marks(word); marked != 0; marked &= marked - 1) {
        try_long(section, q + static_cast<std::size_t>(std::countr_zero(marked)) / 8);
      }
    }
    for (; q < code.size(); ++q) try_long(section, q);
    const addr_t code_end = section.start + static_cast<addr_t>(code.size());
    for (const auto& [start, end] : near) {
      for (addr_t ea = std::max(start, section.start); ea < std::min(end, code_end); ++ea) {
        const std::size_t at = ea - section.start;
        const auto byte = static_cast<std::uint8_t>(code[at]);
        if (byte == 0xEB || (byte & 0xF0) == 0x70) report(section, at, reaches(section, at, 1, 1));
      }
    }
  }
}

// Decodes the function one instruction after another, from its start up to
// the instruction at or after `last`, and notes each direct branch into a
// candidate other than itself.
void note_branches(const std::vector<function>& all, std::size_t from, addr_t last, const candidates& wanted,
                   const address_space& space, const instruction_decoder& decoder, std::vector<reached>& reach) {
  const function& f = all[from];
  decoded_instruction decoded{};
  for (addr_t ea = f.start; ea < f.end && ea <= last;) {
    if (!decoder.decode_flow(space, ea, f.end, decoded)) {
      ++ea;
      continue;
    }
    ea += decoded.length();
    const std::optional<addr_t> target = decoded.direct_target();
    if (!target) continue;
    const std::size_t into = wanted.holding(*target);
    if (into == NONE || into == from) continue;
    reached& r = reach[into];
    if (decoded.instruction.meta.category == ZYDIS_CATEGORY_COND_BR) r.conditionally = true;
    if (decoded.is_call()) {
      r.otherwise = true;
    } else if (std::find(r.jumped_from.begin(), r.jumped_from.end(), from) == r.jumped_from.end()) {
      r.jumped_from.push_back(from);
    }
  }
}

std::vector<addr_t> sorted(std::span<const addr_t> addresses) {
  std::vector<addr_t> in_order(addresses.begin(), addresses.end());
  std::sort(in_order.begin(), in_order.end());
  return in_order;
}

// Whether some byte of the function's could be a return: C3, C2 (near),
// CB or CA (far).
bool may_return(const address_space& space, const function& f) {
  const section_map* section = space.section_at(f.start);
  if (section == nullptr || f.start - section->start > section->contents.size()) return true;
  const std::string_view code = section->contents.substr(f.start - section->start, f.end - f.start);
  return std::any_of(code.begin(), code.end(), [](char c) { return (static_cast<std::uint8_t>(c) & 0xF6) == 0xC2; });
}

// The function of that name that is no cold part, or NONE.
std::size_t function_named(const std::vector<function>& all, std::string_view name) {
  const auto named = std::find_if(all.begin(), all.end(), [&](const function& f) { return f.name == name; });
  return named == all.end() ? NONE : static_cast<std::size_t>(named - all.begin());
}

// The function a part belongs to, following parts reached from parts.
std::size_t owner_of(std::size_t part, const std::vector<std::size_t>& jumped_from_only) {
  std::size_t owner = part;
  for (std::size_t steps = 0; steps < jumped_from_only.size() && jumped_from_only[owner] != NONE; ++steps) {
    owner = jumped_from_only[owner];
  }
  return jumped_from_only[owner] == NONE && owner != part ? owner : NONE;
}

}  // namespace

// From its end: a ".N" of digits, if any, then ".cold" after at least
// one byte. Only the last bytes are read, whatever the name's length.
bool is_cold_part_name(std::string_view name) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t digits = 0;
  while (digits < name.size() && is_digit(name[name.size() - 1 - digits])) ++digits;
  if (digits > 0) {
    if (digits == name.size() || name[name.size() - 1 - digits] != '.') return false;
    name.remove_suffix(digits + 1);
  }
  constexpr std::string_view COLD = ".cold";
  return name.size() > COLD.size() && name.ends_with(COLD);
}

split_functions split_off_parts(const std::vector<function>& all, const part_evidence& evidence,
                                const address_space& space, const instruction_decoder& decoder) {
  const std::vector<addr_t> inside = sorted(evidence.inside_frame_starts);
  std::vector<addr_t> framed;
  for (const function_range& f : evidence.frame_functions) framed.push_back(f.start);
  framed = sorted(framed);
  candidates wanted{.indices = {}, .all = all, .lowest = NO_ADDR, .highest = 0, .covered = {}};
  // Candidates that begin as a function does: parts only on more evidence.
  std::vector<char> as_called(all.size(), 0);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const function& f = all[i];
    if (evidence.entry == f.start) continue;
    if (is_cold_part_name(f.name)) {
      wanted.add(i);
    } else if (std::binary_search(framed.begin(), framed.end(), f.start) && !evidence.has_own_name(f.start)) {
      const bool inside_frame = std::binary_search(inside.begin(), inside.end(), f.start);
      if (!inside_frame && may_return(space, f)) continue;
      as_called[i] = inside_frame ? 0 : 1;
      wanted.add(i);
    }
  }
  if (wanted.indices.empty()) return {.functions = all, .parts = {}};
  std::uint64_t code_bytes = 0;
  for (const section_map& section : space.sections) {
    if (section.executable) code_bytes += section.contents.size();
  }
  wanted.cover(code_bytes);

  std::vector<reached> reach(all.size());
  // Of each function, the last byte that may begin a branch into a
  // candidate: its decoding ends there.
  std::vector<std::optional<addr_t>> last_hit(all.size());
  find_branch_bytes(space, wanted, [&](addr_t at, std::size_t candidate) {
    const std::size_t from = function_holding(all, at);
    // Outside every function nothing tells an instruction from data: the
    // candidate stays a function.
    if (from == NONE) {
      reach[candidate].otherwise = true;
    } else {
      last_hit[from] = std::max(last_hit[from].value_or(at), at);
    }
  });
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (last_hit[i]) note_branches(all, i, *last_hit[i], wanted, space, decoder, reach);
  }

  std::vector<std::size_t> jumped_from_only(all.size(), NONE);
  for (const std::size_t i : wanted.indices) {
    const reached& r = reach[i];
    if (!r.otherwise && r.jumped_from.size() == 1 && (as_called[i] == 0 || r.conditionally)) {
      jumped_from_only[i] = r.jumped_from[0];
    }
  }
  std::vector<std::size_t> owner(all.size(), NONE);
  for (const std::size_t i : wanted.indices) {
    owner[i] = owner_of(i, jumped_from_only);
    // A cold part that no direct jump reaches (only a table of jumps, say)
    // belongs to the function its name names.
    if (owner[i] == NONE && !reach[i].otherwise && reach[i].jumped_from.empty() && is_cold_part_name(all[i].name)) {
      owner[i] = function_named(all, all[i].name.substr(0, all[i].name.rfind(".cold")));
    }
  }

  split_functions split;
  std::vector<std::int32_t> number(all.size(), -1);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (owner[i] != NONE) continue;
    number[i] = static_cast<std::int32_t>(split.functions.size());
    split.functions.push_back(all[i]);
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (owner[i] == NONE) continue;
    split.parts.push_back({.start = all[i].start, .end = all[i].end, .function = number[owner[i]]});
  }
  return split;
}

}  // namespace kernel::binary
