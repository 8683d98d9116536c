/*
 * Reads and changes single fields of a PE file held as a string of bytes, for tests that need a
 * real file with one thing altered. Header positions are worked out anew on each call from the
 * offset stored at 0x3c, so no cached state can go stale after a change. An RVA is first matched
 * to its section header, then turned into a file offset, on which the 32-bit reads and writes
 * rest. Positions outside the string or the sections' bytes throw std::out_of_range.
 */
#include "tests/binary/pe_file.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/test_host.h"

namespace test {
namespace {

std::uint32_t read_le(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i > 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i - 1));
  return value;
}

void write_le(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr std::size_t SECTION_HEADER_SIZE = 40;

}  // namespace

// The 4-byte signature and the 20-byte file header come first, hence 24.
std::size_t pe_file::optional_header() const { return read_le(bytes, 0x3c, 4) + 24; }

// 0x20b marks PE32+, the 64-bit form.
bool pe_file::wide() const { return read_le(bytes, optional_header(), 2) == 0x20b; }

std::uint64_t pe_file::image_base() const {
  const std::size_t header = optional_header();
  // PE32+ has no BaseOfData, so its 8-byte base starts at 24, where PE32 keeps that field and has
  // a 4-byte base at 28.
  if (wide()) return read_le(bytes, header + 24, 4) | std::uint64_t{read_le(bytes, header + 28, 4)} << 32;
  return read_le(bytes, header + 28, 4);
}

// In a 32-bit file the upper half of base is dropped.
void pe_file::set_image_base(std::uint64_t base) {
  const std::size_t header = optional_header();
  if (wide()) {
    write_le(bytes, header + 24, static_cast<std::uint32_t>(base));
    write_le(bytes, header + 28, static_cast<std::uint32_t>(base >> 32));
  } else {
    write_le(bytes, header + 28, static_cast<std::uint32_t>(base));
  }
}

std::uint32_t pe_file::directory_rva(std::size_t index) const {
  // Four stack and heap sizes of 8 bytes instead of 4 make the PE32+ header 16 bytes longer before
  // its directories.
  return read_le(bytes, optional_header() + (wide() ? 112 : 96) + 8 * index, 4);
}

void pe_file::set_directory_rva(std::size_t index, std::uint32_t rva) {
  write_le(bytes, optional_header() + (wide() ? 112 : 96) + 8 * index, rva);
}

std::size_t pe_file::section_header(std::uint32_t rva) const {
  const std::size_t file_header = read_le(bytes, 0x3c, 4) + 4;
  const std::size_t count = read_le(bytes, file_header + 2, 2);
  const std::size_t first = optional_header() + read_le(bytes, file_header + 16, 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t header = first + i * SECTION_HEADER_SIZE;
    const std::uint32_t start = read_le(bytes, header + 12, 4);
    const std::uint32_t raw_size = read_le(bytes, header + 16, 4);
    // Testing rva >= start first keeps the unsigned difference from wrapping, and comparing the
    // difference avoids an overflow in start + raw_size.
    if (rva >= start && rva - start < raw_size) return header;
  }
  throw std::out_of_range("no section's bytes hold RVA " + std::to_string(rva));
}

// With a section at RVA 0x3000 whose bytes start at 0x800 in the file, RVA 0x3010 gives 0x810.
std::size_t pe_file::file_offset(std::uint32_t rva) const {
  const std::size_t header = section_header(rva);
  return read_le(bytes, header + 20, 4) + (rva - read_le(bytes, header + 12, 4));
}

// The first RVA past the bytes that are both in the file and in memory; the raw size may include
// padding.
std::uint32_t pe_file::section_bytes_end(std::uint32_t rva) const {
  const std::size_t header = section_header(rva);
  return read_le(bytes, header + 12, 4) + std::min(read_le(bytes, header + 8, 4), read_le(bytes, header + 16, 4));
}

// The raw size stays as it is, so the same RVAs are still found afterwards.
void pe_file::set_memory_size(std::uint32_t rva, std::uint32_t size) {
  write_le(bytes, section_header(rva) + 8, size);
}

std::uint32_t pe_file::read32(std::uint32_t rva) const { return read_le(bytes, file_offset(rva), 4); }

void pe_file::write32(std::uint32_t rva, std::uint32_t value) { write_le(bytes, file_offset(rva), value); }

pe_file read_pe(const std::string& path) { return {.bytes = read_file(path)}; }

}  // namespace test
