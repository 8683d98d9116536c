// Small 32-bit x86 COFF object files made in the tests: one code section
// and a symbol table whose entries carry their storage class, type and
// auxiliary records as a compiler or an assembler writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

inline constexpr std::uint8_t COFF_EXTERNAL = 2;
inline constexpr std::uint8_t COFF_STATIC = 3;
inline constexpr std::uint8_t COFF_LABEL = 6;
inline constexpr std::uint16_t COFF_FUNCTION_TYPE = 0x20;

struct coff_symbol {
  std::string name;  // longer than eight bytes goes to the string table
  std::uint32_t value = 0;
  std::int16_t section = 1;  // 1: the code section
  std::uint16_t type = 0;
  std::uint8_t storage = COFF_EXTERNAL;
  std::vector<std::string> aux;  // each padded or cut to one 18-byte record
};

// A function symbol's auxiliary record: the function's size, the rest 0.
std::string coff_function_record(std::uint32_t size);
// A section symbol's auxiliary record: the section's length.
std::string coff_section_record(std::uint32_t length);

inline constexpr std::uint16_t COFF_I386_DIR32 = 6;

// A relocation of .text: the field at offset receives the address of the
// symbol (an index into the symbol table, counting auxiliary records) plus
// what the field holds.
struct coff_relocation {
  std::uint32_t offset = 0;
  std::uint32_t symbol = 0;
  std::uint16_t type = COFF_I386_DIR32;
};

struct coff_object {
  std::string code;  // the bytes of .text
  std::vector<coff_symbol> symbols;
  std::vector<coff_relocation> relocations;
  std::uint32_t section_address = 0;  // an object's sections have none

  [[nodiscard]] std::string bytes() const;
};

}  // namespace test
