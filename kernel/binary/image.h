// What a binary holds for the database, as read from the file: sections,
// symbols and the entry point, at the file's own (64-bit) addresses.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kernel::binary {

enum class machine_mode {
  x86_32,
  x86_64,
  other,  // not decoded: no items
};

// A section that occupies addresses when the image is loaded.
struct image_section {
  std::string name;
  std::uint64_t address = 0;  // as the file gives it
  std::uint64_t size = 0;     // in memory
  std::uint64_t alignment = 1;
  std::string_view contents;  // the bytes in the file; shorter than size when zero-filled
  bool executable = false;
};

enum class symbol_kind {
  function,
  data,
  label,
};

struct image_symbol {
  std::string_view name;       // in the file's bytes
  std::size_t section = 0;     // index into image::sections
  std::uint64_t offset = 0;    // from the section's start
  std::uint64_t size = 0;      // 0: unknown
  symbol_kind kind = symbol_kind::label;
  int preference = 0;          // lower wins among names of one address
};

// What is wrong with the parts of a file that were left out, each problem
// once: a damaged table costs what it would have given, not the file.
struct image_warnings {
  static constexpr std::size_t MAX_SHOWN = 20;
  std::vector<std::string> shown;  // at most MAX_SHOWN, in the order found
  std::size_t more = 0;            // distinct problems beyond those

  void add(std::string what);
};

struct image {
  std::string processor;
  machine_mode mode = machine_mode::other;
  bool relocatable = false;   // an object file: sections still need addresses
  std::uint64_t base = 0;     // the image's load address, what --base replaces
  std::vector<image_section> sections;
  std::vector<image_symbol> symbols;  // symbol tables, exports and imports
  // Names made while reading rather than found in the file (an import by
  // ordinal), for symbols to view: the strings never move, and whoever
  // keeps the file's bytes for the symbols keeps these too.
  std::shared_ptr<std::deque<std::string>> made_names = std::make_shared<std::deque<std::string>>();
  std::optional<std::uint64_t> entry;
  // The file's own symbol table named functions; without it the binary is
  // stripped and its functions are found from the entry point and exports.
  bool has_function_symbols = false;
  image_warnings warnings;
};

struct image_result {
  std::optional<image> read;
  std::string error;  // what is wrong with the file, without its name
};

// Reads an ELF or PE/COFF file's bytes. Everything it returns points into
// `bytes`, which must stay alive and be followed by zero bytes of padding
// (see file_bytes) so that a table running off the file's end stops there.
image_result read_image(std::string_view bytes);

// The processor module's name for an architecture name of LLVM's triples.
std::string processor_name(std::string_view arch_name);

}  // namespace kernel::binary
