#include "tests/loader/code_fixture.h"

#include <gtest/gtest.h>

#include "loader/binary_loader.h"

namespace test {

std::string hex_bytes(const std::string& text) {
  std::string bytes;
  std::string digits;
  for (const char c : text) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  return bytes;
}

elf_file code_image(const std::string& code, std::size_t function_size) {
  elf_file file = x86_code(code);
  file.symbols[0].size = function_size != 0 ? function_size : code.size();
  std::string data = "Hello\n";
  data.resize(0x10, '\0');
  data += hex_bytes("00 10 40 00");  // code_pointer
  data.resize(0x20, '\0');
  data += hex_bytes("78 56 34 12");  // plain_number
  file.sections.push_back(data_section(".data", hello_string, data));
  elf_section bss = data_section(".bss", zero_filled, "");
  bss.type = SHT_NOBITS;
  bss.flags = SHF_ALLOC | SHF_WRITE;
  bss.nobits_size = 0x100;
  file.sections.push_back(bss);
  return file;
}

kernel::database load_image(const elf_file& file) {
  kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(file.bytes(), "fixture", {});
  EXPECT_TRUE(loaded) << loaded.error;
  return loaded ? std::move(*loaded.db) : kernel::database{};
}

}  // namespace test
