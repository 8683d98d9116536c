/*
 * Reads and edits the headers and section contents of a PE image held as a string of bytes, and
 * builds a small 32-bit image from nothing. The accessors keep no parsed state: they find their
 * fields afresh from the offset stored at 0x3c, so an edit shows in the next call. Access by RVA
 * goes through the section table to a file offset. Reads and writes outside the string throw
 * std::out_of_range, as does an RVA that no section's file bytes hold.
 */
#include "tests/loader/pe_file.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/test_host.h"

namespace test {
namespace {

// Goes from the last byte to the first: 0b 02 gives 0x02, then 0x20b. The cast to unsigned char
// stops bytes of 0x80 and above from being sign-extended into the upper bits. The result holds
// four bytes at most.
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

// Skips the 4-byte signature and the 20-byte file header: a signature at 0x40 puts the optional
// header at 0x58.
std::size_t pe_file::optional_header() const { return read_le(bytes, 0x3c, 4) + 24; }

bool pe_file::wide() const { return read_le(bytes, optional_header(), 2) == 0x20b; }

// The 64-bit format keeps an eight-byte base at 24, the 32-bit format a four-byte one at 28. The
// upper half is widened before the shift, which would otherwise overflow its 32 bits.
std::uint64_t pe_file::image_base() const {
  const std::size_t header = optional_header();
  if (wide()) return read_le(bytes, header + 24, 4) | std::uint64_t{read_le(bytes, header + 28, 4)} << 32;
  return read_le(bytes, header + 28, 4);
}

void pe_file::set_image_base(std::uint64_t base) {
  const std::size_t header = optional_header();
  if (wide()) {
    write_le(bytes, header + 24, static_cast<std::uint32_t>(base));
    write_le(bytes, header + 28, static_cast<std::uint32_t>(base >> 32));
  } else {
    // A 32-bit image has room for the low half only; the upper bits of base are dropped.
    write_le(bytes, header + 28, static_cast<std::uint32_t>(base));
  }
}

// Directory entries are eight bytes, an RVA and then a size. Entry 1 of a 32-bit image lies at 96
// + 8 = 104 in the optional header.
std::uint32_t pe_file::directory_rva(std::size_t index) const {
  return read_le(bytes, optional_header() + (wide() ? 112 : 96) + 8 * index, 4);
}

// The size beside the RVA stays as it was.
void pe_file::set_directory_rva(std::size_t index, std::uint32_t rva) {
  write_le(bytes, optional_header() + (wide() ? 112 : 96) + 8 * index, rva);
}

// Returns the file offset of the section's header, not of its contents. The search goes by the
// size in the file, so an RVA in a part that exists in memory only throws.
std::size_t pe_file::section_header(std::uint32_t rva) const {
  const std::size_t file_header = read_le(bytes, 0x3c, 4) + 4;
  const std::size_t count = read_le(bytes, file_header + 2, 2);
  const std::size_t first = optional_header() + read_le(bytes, file_header + 16, 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t header = first + i * SECTION_HEADER_SIZE;
    const std::uint32_t start = read_le(bytes, header + 12, 4);
    const std::uint32_t raw_size = read_le(bytes, header + 16, 4);
    // The first comparison keeps the unsigned subtraction from wrapping. With a start of 0x2000
    // and 0x200 bytes, 0x21ff is found and 0x2200 is not.
    if (rva >= start && rva - start < raw_size) return header;
  }
  throw std::out_of_range("no section's bytes hold RVA " + std::to_string(rva));
}

std::size_t pe_file::file_offset(std::uint32_t rva) const {
  const std::size_t header = section_header(rva);
  return read_le(bytes, header + 20, 4) + (rva - read_le(bytes, header + 12, 4));
}

// The smaller size counts: file bytes past the memory size are alignment filler, and memory past
// the file size has no bytes. A section at 0x1000 with 0x20 bytes in memory and 0x200 in the file
// ends at 0x1020.
std::uint32_t pe_file::section_bytes_end(std::uint32_t rva) const {
  const std::size_t header = section_header(rva);
  return read_le(bytes, header + 12, 4) + std::min(read_le(bytes, header + 8, 4), read_le(bytes, header + 16, 4));
}

// Later lookups by RVA still find the same section, since section_header doesn't use the memory
// size.
void pe_file::set_memory_size(std::uint32_t rva, std::uint32_t size) {
  write_le(bytes, section_header(rva) + 8, size);
}

void pe_file::drop_symbol_table() {
  const std::size_t file_header = read_le(bytes, 0x3c, 4) + 4;
  write_le(bytes, file_header + 8, 0);   // where the table lies
  write_le(bytes, file_header + 12, 0);  // its entries
}

// Only the first byte's RVA is looked up, so all four bytes must lie in the same section's file
// bytes.
std::uint32_t pe_file::read32(std::uint32_t rva) const { return read_le(bytes, file_offset(rva), 4); }

void pe_file::write32(std::uint32_t rva, std::uint32_t value) { write_le(bytes, file_offset(rva), value); }

pe_file read_pe(const std::string& path) { return {.bytes = read_file(path)}; }

namespace {

void put16(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes.at(at) = static_cast<char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<char>((value >> 8) & 0xFF);
}

std::size_t aligned(std::size_t size, std::size_t alignment) { return (size + alignment - 1) / alignment * alignment; }

// Fields not written here keep what the buffer holds, which is zero for a fresh header. The name
// must fit in eight bytes.
void put_section(std::string& bytes, std::size_t at, const char* name, std::uint32_t memory_size, std::uint32_t rva,
                 std::uint32_t raw_size, std::uint32_t raw_offset, std::uint32_t characteristics) {
  bytes.replace(at, std::char_traits<char>::length(name), name);
  write_le(bytes, at + 8, memory_size);
  write_le(bytes, at + 12, rva);
  write_le(bytes, at + 16, raw_size);
  write_le(bytes, at + 20, raw_offset);
  write_le(bytes, at + 36, characteristics);
}

}  // namespace

std::string ordinal_imports_image(std::size_t count, const std::string& module) {
  constexpr std::uint32_t headers_size = 0x200;
  constexpr std::uint32_t text_rva = 0x1000;
  constexpr std::uint32_t idata_rva = 0x2000;
  constexpr std::uint32_t name_offset = 0x40;  // after the directory and its closing entry
  // .idata: the directory, the module's name, the lookup table; the slots
  // follow in memory only.
  const std::size_t lookup_offset = aligned(name_offset + module.size() + 1, 4);
  // The extra entry stays zero and closes the lookup table.
  std::string idata(lookup_offset + 4 * (count + 1), '\0');
  idata.replace(name_offset, module.size(), module);
  for (std::size_t i = 0; i < count; ++i) {
    // The top bit marks an import by ordinal. Ordinals run from 1 to 0xFFFF and then start again
    // at 1, so 0 never occurs.
    write_le(idata, lookup_offset + 4 * i, 0x80000000u | static_cast<std::uint32_t>(i % 0xFFFF + 1));
  }
  // Must come before raw_size is taken, because the slots start where the file bytes end. Three
  // imports from a module with a five-letter name need 0x58 bytes, rounded up to 0x200, which puts
  // the slots at 0x2200.
  idata.resize(aligned(idata.size(), 0x200), '\0');
  const auto raw_size = static_cast<std::uint32_t>(idata.size());
  const std::uint32_t slots_rva = idata_rva + raw_size;
  const auto memory_size = static_cast<std::uint32_t>(raw_size + 4 * (count + 1));
  write_le(idata, 0, idata_rva + static_cast<std::uint32_t>(lookup_offset));  // the lookup table
  write_le(idata, 12, idata_rva + name_offset);
  write_le(idata, 16, slots_rva);

  std::string headers(headers_size, '\0');
  headers.replace(0, 2, "MZ");
  write_le(headers, 0x3c, 0x40);
  // The length is given because the signature holds zero bytes, at which a plain C string would
  // end.
  headers.replace(0x40, 4, std::string("PE\0\0", 4));
  put16(headers, 0x44, 0x14c);  // i386
  put16(headers, 0x46, 2);      // sections
  put16(headers, 0x54, 0xE0);   // the optional header's size
  put16(headers, 0x56, 0x102);  // an executable image of 32-bit words
  constexpr std::size_t optional = 0x58;
  put16(headers, optional, 0x10b);
  write_le(headers, optional + 16, text_rva);  // the entry point
  write_le(headers, optional + 28, 0x400000);  // the image base
  write_le(headers, optional + 32, 0x1000);    // section alignment
  write_le(headers, optional + 36, 0x200);     // file alignment
  put16(headers, optional + 40, 4);
  put16(headers, optional + 48, 4);
  write_le(headers, optional + 56, static_cast<std::uint32_t>(aligned(idata_rva + memory_size, 0x1000)));
  write_le(headers, optional + 60, headers_size);
  put16(headers, optional + 68, 3);  // a console program
  // Sixteen directories of eight bytes after the first 96 make up the 0xE0 set as the optional
  // header's size.
  write_le(headers, optional + 92, 16);
  write_le(headers, optional + 96 + 8, idata_rva);  // the import directory
  write_le(headers, optional + 96 + 12, 40);
  constexpr std::size_t sections = optional + 0xE0;
  // Three calls of six bytes and the ret take 19 bytes, which fit in the 0x20 given as memory
  // size.
  put_section(headers, sections, ".text", 0x20, text_rva, 0x200, headers_size, 0x60000020);
  put_section(headers, sections + 40, ".idata", memory_size, idata_rva, raw_size, headers_size + 0x200, 0xC0000040);

  // call [slot] for each of the first three slots, then ret.
  std::string text;
  for (std::uint32_t i = 0; i < std::min<std::size_t>(count, 3); ++i) {
    text += "\xff\x15";
    text += "....";
    // The operand is an absolute address, so 0x400000 must match the image base in the headers. It
    // overwrites the four dots just added.
    write_le(text, text.size() - 4, 0x400000 + slots_rva + 4 * i);
  }
  text += '\xc3';
  text.resize(0x200, '\0');
  return headers + text + idata;
}

}  // namespace test
