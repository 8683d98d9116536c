// The functions of an x86-64 PE image's exception table (.pdata), its
// call frame table: one entry per function, with where its code begins
// and ends and how to unwind it. A stripped image keeps it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include <llvm/BinaryFormat/COFF.h>

#include "loader/image_reader.h"
#include "loader/pe_unwind.h"

namespace kernel::binary {
namespace {

constexpr std::size_t ENTRY_SIZE = 12;  // begin, end and unwind information, as RVAs
constexpr std::size_t UNWIND_HEADER_SIZE = 4;
// An unwind information RVA with its low bit set names another entry: the
// code is a part of that entry's function.
constexpr std::uint32_t NAMES_AN_ENTRY = 1;

std::uint32_t read32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

struct table_reader {
  image& out;

  // The file's bytes of [rva, rva + size), when one section holds them all.
  [[nodiscard]] std::optional<std::string_view> bytes_at(std::uint64_t rva, std::uint64_t size) const {
    const auto holder = out.section_holding(out.base + rva);
    if (!holder) return std::nullopt;
    const image_section& section = out.sections[*holder];
    const std::uint64_t offset = out.base + rva - section.address;
    if (offset > section.contents.size() || size > section.contents.size() - offset) return std::nullopt;
    return section.contents.substr(offset, size);
  }

  [[nodiscard]] bool begins_inside_frame(std::uint32_t unwind) const {
    if ((unwind & NAMES_AN_ENTRY) != 0) return true;
    const auto header = bytes_at(unwind, UNWIND_HEADER_SIZE);
    if (!header) return false;
    const auto count = static_cast<std::uint8_t>((*header)[2]);
    const auto info = bytes_at(unwind, UNWIND_HEADER_SIZE + 2 * std::uint64_t{count});
    return info && unwind_begins_inside_frame(*info);
  }

  // An entry's code, where it lies in a code section, cut at its end.
  void add(std::uint32_t begin, std::uint32_t end, std::uint32_t unwind) {
    if (end <= begin) return;
    const std::uint64_t start = out.base + begin;
    const auto holder = out.section_holding(start);
    if (!holder || !out.sections[*holder].executable) return;
    const image_section& section = out.sections[*holder];
    const std::uint64_t size = std::min<std::uint64_t>(end - begin, section.address + section.size - start);
    out.frame_functions.push_back({.start = start, .size = size});
    if (begins_inside_frame(unwind)) out.inside_frame_starts.push_back(start);
  }
};

}  // namespace

void read_pe_exception_table(const llvm::object::COFFObjectFile& file, image& out) {
  if (out.mode != machine_mode::x86_64 || !out.portable_executable) return;
  const llvm::object::data_directory* directory = file.getDataDirectory(llvm::COFF::EXCEPTION_TABLE);
  if (directory == nullptr || directory->RelativeVirtualAddress == 0 || directory->Size == 0) return;
  table_reader reader{.out = out};
  const std::size_t count = directory->Size / ENTRY_SIZE;
  const auto table = reader.bytes_at(directory->RelativeVirtualAddress, std::uint64_t{count} * ENTRY_SIZE);
  if (!table) return out.warnings.add("exception table: outside the file");
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = i * ENTRY_SIZE;
    const std::uint32_t begin = read32(*table, at);
    if (begin == 0) continue;  // an unused entry
    reader.add(begin, read32(*table, at + 4), read32(*table, at + 8));
  }
}

}  // namespace kernel::binary
