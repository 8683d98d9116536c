#include "kernel/binary/frame_ranges.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <llvm/DebugInfo/DWARF/DWARFDataExtractor.h>
#include <llvm/DebugInfo/DWARF/DWARFDebugFrame.h>
#include <llvm/Support/Error.h>

#include "kernel/binary/eh_frame_entries.h"
#include "kernel/binary/frame_hazards.h"
#include "kernel/binary/quick_frame_ranges.h"
#include "kernel/binary/work_spread.h"

namespace kernel::binary {
namespace {

// LLVM keeps every entry's parsed instructions until the table goes: for
// a large library several times the table's size. An .eh_frame is read in
// groups of entries instead, each a table of its own for LLVM, holding the
// entries as they are plus a copy of the one common entry (CIE) they refer
// to outside the group; each group's instructions go once its ranges are
// taken. Where a table is anything but plain (other formats, an entry that
// refers forward, a terminator before the end), it is read whole, as are
// the groups again should LLVM refuse one of them, so that what LLVM says
// of a damaged table stays as it was.
constexpr std::size_t ENTRIES_PER_GROUP = 512;

constexpr std::size_t LENGTH_SIZE = FRAME_LENGTH_SIZE;

void write32(std::string& bytes, std::size_t at, std::uint32_t value, bool little_endian) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + (little_endian ? i : 3 - i)] = static_cast<char>(value >> (8 * i) & 0xff);
  }
}

// Adds the code ranges of a table's entries to result; false where LLVM
// refuses the table, with its reason in result.error.
bool add_ranges(std::string_view bytes, std::uint64_t address, bool eh, llvm::Triple::ArchType arch,
                bool little_endian, std::uint8_t address_size, frame_ranges_result& result) {
  if (std::optional<frame_hazard> hazard = first_frame_hazard(bytes, eh, little_endian)) {
    // LLVM reads the entries before it, and refuses the table there if
    // not before.
    if (!add_ranges(bytes.substr(0, hazard->offset), address, eh, arch, little_endian, address_size, result)) {
      return false;
    }
    result.ranges.clear();
    result.error = std::move(hazard->problem);
    return false;
  }
  const llvm::DWARFDataExtractor data(llvm::StringRef(bytes.data(), bytes.size()), little_endian, address_size);
  llvm::DWARFDebugFrame frames(arch, eh, address);
  if (llvm::Error failed = frames.parse(data)) {
    result.error = llvm::toString(std::move(failed));
    return false;
  }
  for (const llvm::dwarf::FrameEntry& entry : frames.entries()) {
    const auto* description = llvm::dyn_cast<llvm::dwarf::FDE>(&entry);
    if (description == nullptr || description->getAddressRange() == 0) continue;
    code_range range{.start = description->getInitialLocation(), .size = description->getAddressRange()};
    // A signal trampoline's entry (its CIE's augmentation has an "S") starts
    // a byte before its code, for the unwinders that look up a return
    // address less one: the code itself starts a byte later.
    const llvm::dwarf::CIE* common = description->getLinkedCIE();
    if (common != nullptr && common->getAugmentationString().contains('S') && range.size > 1) {
      ++range.start;
      --range.size;
    }
    result.ranges.push_back(range);
  }
  return true;
}

// One group: entries[first, last) as they are, after a copy of the CIE
// they refer to before the group, if any (at most one such). The group's
// table is placed so that every address its entries give relative to
// themselves stays as in the whole table.
bool add_group_ranges(const frame_table& table, std::span<const frame_entry> group, std::optional<std::size_t> outside,
                      llvm::Triple::ArchType arch, bool little_endian, std::uint8_t address_size,
                      frame_ranges_result& result) {
  const std::size_t start = group.front().offset;
  const std::size_t end = group.back().end;
  std::string bytes;
  std::size_t copied = 0;
  if (outside) {
    const std::size_t common_end = *outside + LENGTH_SIZE + read32(table.bytes, *outside, little_endian);
    bytes.append(table.bytes.substr(*outside, common_end - *outside));
    copied = bytes.size();
  }
  bytes.append(table.bytes.substr(start, end - start));
  for (const frame_entry& e : group) {
    if (!outside || e.common != outside) continue;
    const std::size_t pointer_at = copied + (e.offset - start) + LENGTH_SIZE;
    write32(bytes, pointer_at, static_cast<std::uint32_t>(pointer_at), little_endian);
  }
  return add_ranges(bytes, table.address + start - copied, true, arch, little_endian, address_size, result);
}

struct group {
  std::size_t first = 0;  // index of its first entry
  std::size_t count = 0;
  std::optional<std::size_t> outside;  // the CIE before it that its entries refer to
};

// The entries cut into groups: at most ENTRIES_PER_GROUP each, and each
// referring to at most one CIE before it.
std::vector<group> groups_of(const std::vector<frame_entry>& entries) {
  std::vector<group> groups;
  group current;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::optional<std::size_t> common = entries[i].common;
    const bool refers_outside = common && *common < entries[current.first].offset;
    const bool full = i - current.first == ENTRIES_PER_GROUP;
    if (i > current.first && (full || (refers_outside && current.outside && *common != *current.outside))) {
      current.count = i - current.first;
      groups.push_back(current);
      current = {.first = i, .count = 0, .outside = std::nullopt};
    }
    if (common && *common < entries[current.first].offset) current.outside = common;
  }
  if (!entries.empty()) {
    current.count = entries.size() - current.first;
    groups.push_back(current);
  }
  return groups;
}

// The ranges group by group, the groups parsed on a few threads at once
// (each holds its parse until it is done: a few hundred kilobytes); false
// where a group is refused.
bool add_grouped_ranges(const frame_table& table, const std::vector<frame_entry>& entries, llvm::Triple::ArchType arch,
                        bool little_endian, std::uint8_t address_size, frame_ranges_result& result) {
  constexpr std::size_t GROUPS_PER_THREAD = 2;
  constexpr std::size_t MOST_THREADS = 4;
  const std::vector<group> groups = groups_of(entries);
  std::vector<frame_ranges_result> parts(groups.size());
  std::vector<char> refused(groups.size(), 0);  // char: written by several threads
  spread_over_threads(groups.size(), std::min(MOST_THREADS, threads_for(groups.size(), GROUPS_PER_THREAD)),
                      [&](std::size_t i) {
                        const group& g = groups[i];
                        refused[i] = add_group_ranges(table, std::span(entries).subspan(g.first, g.count), g.outside,
                                                      arch, little_endian, address_size, parts[i])
                                         ? 0
                                         : 1;
                      });
  if (std::find(refused.begin(), refused.end(), 1) != refused.end()) return false;
  std::size_t count = 0;
  for (const frame_ranges_result& part : parts) count += part.ranges.size();
  result.ranges.reserve(count);
  for (frame_ranges_result& part : parts) {
    result.ranges.insert(result.ranges.end(), part.ranges.begin(), part.ranges.end());
    std::vector<code_range>().swap(part.ranges);
  }
  return true;
}

}  // namespace

frame_ranges_result read_frame_ranges(const frame_table& table, llvm::Triple::ArchType arch, bool little_endian,
                                      std::uint8_t address_size) {
  if (table.eh) {
    if (const std::optional<std::vector<frame_entry>> entries = plain_entries(table.bytes, little_endian)) {
      if (std::optional<std::vector<code_range>> quick = quick_frame_ranges(table, *entries, little_endian, address_size)) {
        return {.ranges = std::move(*quick), .error = {}};
      }
      frame_ranges_result grouped;
      if (add_grouped_ranges(table, *entries, arch, little_endian, address_size, grouped)) return grouped;
    }
  }
  return read_whole_frame_ranges(table, arch, little_endian, address_size);
}

frame_ranges_result read_whole_frame_ranges(const frame_table& table, llvm::Triple::ArchType arch,
                                            bool little_endian, std::uint8_t address_size) {
  frame_ranges_result whole;
  static_cast<void>(add_ranges(table.bytes, table.address, table.eh, arch, little_endian, address_size, whole));
  return whole;
}

}  // namespace kernel::binary
