// A small 32-bit x86 image made in the test: code at 0x401000, data at
// 0x402000 ("Hello\n", a pointer to the code, a number) and zero-filled
// data at 0x403000, loaded as the stand-in host loads a binary.
#pragma once

#include <string>

#include "kernel/database.h"
#include "tests/loader/elf_builder.h"

namespace test {

inline constexpr addr_t code_start = 0x401000;
inline constexpr addr_t hello_string = 0x402000;  // "Hello\n"
inline constexpr addr_t code_pointer = 0x402010;  // holds 0x401000
inline constexpr addr_t plain_number = 0x402020;  // holds 0x12345678
inline constexpr addr_t zero_filled = 0x403000;   // 0x100 bytes

// Bytes from hexadecimal text, blanks ignored: "55 c3".
std::string hex_bytes(const std::string& text);

// The image with `code`; its function "f" covers function_size bytes of it
// (all of it when 0), the rest is left to no function.
elf_file code_image(const std::string& code, std::size_t function_size = 0);

// The image loaded, or a test failure.
kernel::database load_image(const elf_file& file);

}  // namespace test
