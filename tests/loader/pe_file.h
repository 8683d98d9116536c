// A PE file's bytes with the fields tests break: the data directories and
// the tables they point at, read and written at their RVAs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test {

inline const std::string imports32_pe = QTRELL_TEST_DATA_DIR "/loader/imports32.exe";
inline const std::string imports64_pe = QTRELL_TEST_DATA_DIR "/loader/imports64.exe";
inline const std::string frames32_pe = QTRELL_TEST_DATA_DIR "/loader/frames32.exe";
inline const std::string frames64_pe = QTRELL_TEST_DATA_DIR "/loader/frames64.exe";

inline constexpr std::size_t IMPORT_DIRECTORY = 1;
inline constexpr std::size_t EXCEPTION_DIRECTORY = 3;
inline constexpr std::size_t BASE_RELOCATION_DIRECTORY = 5;
inline constexpr std::size_t DELAY_IMPORT_DIRECTORY = 13;

struct pe_file {
  std::string bytes;

  [[nodiscard]] bool wide() const;  // PE32+
  [[nodiscard]] std::uint64_t image_base() const;
  void set_image_base(std::uint64_t base);
  [[nodiscard]] std::uint32_t directory_rva(std::size_t index) const;
  void set_directory_rva(std::size_t index, std::uint32_t rva);

  // Where the section holding rva keeps it in the file; fails the test
  // (throws) when no section's bytes hold it.
  [[nodiscard]] std::size_t file_offset(std::uint32_t rva) const;
  // The RVA just after the bytes LLVM gives the section holding rva: the
  // smaller of its size in memory and in the file.
  [[nodiscard]] std::uint32_t section_bytes_end(std::uint32_t rva) const;

  // Gives the section holding rva more bytes in memory than in the file:
  // the rest is zero-filled.
  void set_memory_size(std::uint32_t rva, std::uint32_t size);

  // Leaves the COFF symbol table out, as stripping does (for an image
  // whose section names all fit in their headers).
  void drop_symbol_table();

  [[nodiscard]] std::uint32_t read32(std::uint32_t rva) const;
  void write32(std::uint32_t rva, std::uint32_t value);

 private:
  [[nodiscard]] std::size_t optional_header() const;
  [[nodiscard]] std::size_t section_header(std::uint32_t rva) const;
};

pe_file read_pe(const std::string& path);

// A 32-bit PE image whose only import table holds `count` imports by
// ordinal (1, 2, ... 65535, 1, ...) from `module`, their slots in zero-filled
// memory after the table, and at its entry a function that calls through
// the first three slots and returns.
std::string ordinal_imports_image(std::size_t count, const std::string& module);

}  // namespace test
