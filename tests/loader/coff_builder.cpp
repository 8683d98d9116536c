#include "tests/loader/coff_builder.h"

namespace test {
namespace {

constexpr std::size_t FILE_HEADER_SIZE = 20;
constexpr std::size_t SECTION_HEADER_SIZE = 40;
constexpr std::size_t SYMBOL_SIZE = 18;
constexpr std::uint16_t MACHINE_I386 = 0x14c;
constexpr std::uint32_t CODE_SECTION = 0x00000020 | 0x00500000 | 0x20000000 | 0x40000000;  // code, align 16, x, r

void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::string padded(std::string bytes, std::size_t size) {
  bytes.resize(size, '\0');
  return bytes;
}

}  // namespace

std::string coff_function_record(std::uint32_t size) {
  std::string record;
  put32(record, 0);  // tag index
  put32(record, size);
  return padded(record, SYMBOL_SIZE);
}

std::string coff_section_record(std::uint32_t length) {
  std::string record;
  put32(record, length);
  return padded(record, SYMBOL_SIZE);
}

std::string coff_object::bytes() const {
  std::string strings;
  std::string table;
  std::uint32_t entries = 0;
  for (const coff_symbol& symbol : symbols) {
    if (symbol.name.size() <= 8) {
      table += padded(symbol.name, 8);
    } else {
      put32(table, 0);
      put32(table, static_cast<std::uint32_t>(4 + strings.size()));
      strings += symbol.name + '\0';
    }
    put32(table, symbol.value);
    put16(table, static_cast<std::uint16_t>(symbol.section));
    put16(table, symbol.type);
    table += static_cast<char>(symbol.storage);
    table += static_cast<char>(symbol.aux.size());
    for (const std::string& record : symbol.aux) table += padded(record, SYMBOL_SIZE);
    entries += static_cast<std::uint32_t>(1 + symbol.aux.size());
  }

  std::string relocation_table;
  for (const coff_relocation& relocation : relocations) {
    put32(relocation_table, relocation.offset);
    put32(relocation_table, relocation.symbol);
    put16(relocation_table, relocation.type);
  }

  const std::size_t code_at = FILE_HEADER_SIZE + SECTION_HEADER_SIZE;
  const std::size_t relocations_at = code_at + code.size();
  std::string out;
  put16(out, MACHINE_I386);
  put16(out, 1);  // sections
  put32(out, 0);  // time stamp
  put32(out, static_cast<std::uint32_t>(relocations_at + relocation_table.size()));
  put32(out, entries);
  put16(out, 0);  // no optional header
  put16(out, 0);
  out += padded(".text", 8);
  put32(out, 0);  // virtual size
  put32(out, section_address);
  put32(out, static_cast<std::uint32_t>(code.size()));
  put32(out, static_cast<std::uint32_t>(code_at));
  put32(out, relocations.empty() ? 0 : static_cast<std::uint32_t>(relocations_at));
  put32(out, 0);  // line numbers
  put16(out, static_cast<std::uint16_t>(relocations.size()));
  put16(out, 0);
  put32(out, CODE_SECTION);
  out += code;
  out += relocation_table;
  out += table;
  put32(out, static_cast<std::uint32_t>(4 + strings.size()));
  out += strings;
  return out;
}

}  // namespace test
