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
  // Where the code of another object file begins (a COFF section symbol
  // of a linked image): the end of the function before it, with an empty
  // name, so that it names nothing.
  boundary,
};

struct image_symbol {
  std::string_view name;       // in the file's bytes
  std::size_t section = 0;     // index into image::sections
  std::uint64_t offset = 0;    // from the section's start
  std::uint64_t size = 0;      // 0: unknown
  symbol_kind kind = symbol_kind::label;
  int preference = 0;          // lower wins among names of one address
  // A slot the loader fills with an import's address (an ELF GOT entry, a
  // PE import address table entry), named by the import.
  bool import_slot = false;
  // A name that stripping keeps: an export, an ELF dynamic symbol.
  bool exported = false;
  // An import slot of a symbol the file defines itself (a library that
  // calls its own export through its PLT).
  bool defined_here = false;
};

// An import slot's name loses to every name the file's own symbols and
// exports give its address.
inline constexpr int IMPORT_SLOT_PREFERENCE = 30;

// A field that holds an address, as a relocation of the file says: the
// loader writes an address of the image there, so the value is an address
// wherever the image lands.
struct image_relocation {
  enum class value_kind {
    held,     // the field holds it, at the image's own base
    address,  // the field receives target, an address at the image's own base
    place,    // the field receives the address of target in target_section
  };
  std::size_t section = 0;   // index into image::sections
  std::uint64_t offset = 0;  // of the field, from the section's start
  std::uint8_t size = 4;     // of the field in bytes: 4 or 8
  value_kind kind = value_kind::held;
  std::uint64_t target = 0;
  std::size_t target_section = 0;
};

// Code at the file's addresses: [start, start + size).
struct code_range {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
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
  bool portable_executable = false;  // a PE image
  std::uint64_t base = 0;     // the image's load address, what --base replaces
  // The image's extent from its base, headers included (0: up to the end
  // of its last section).
  std::uint64_t size = 0;
  // Whether the file says where its addresses are: an image with base
  // relocations, position-independent code, an object file. Then only
  // the fields in `relocations` hold addresses; without, any value that
  // points into a section may be one.
  bool addresses_listed = false;
  std::vector<image_relocation> relocations;
  std::vector<image_section> sections;
  std::vector<image_symbol> symbols;  // symbol tables, exports and imports
  // Names made while reading rather than found in the file (an import by
  // ordinal), for symbols to view: the strings never move, and whoever
  // keeps the file's bytes for the symbols keeps these too.
  std::shared_ptr<std::deque<std::string>> made_names = std::make_shared<std::deque<std::string>>();
  std::optional<std::uint64_t> entry;
  // The functions that the call frame tables describe, each in one code
  // section (an ELF image's .eh_frame and .debug_frame).
  std::vector<code_range> frame_functions;
  // The starts of those whose code begins inside a frame (see
  // entry_frame.h): maybe parts of other functions.
  std::vector<std::uint64_t> inside_frame_starts;
  // The functions the dynamic loader calls (see elf_loader_calls.h), in
  // code sections.
  std::vector<std::uint64_t> loader_calls;
  // The file's own symbol table named functions; without it the binary is
  // stripped and its functions are found from the entry point and exports.
  bool has_function_symbols = false;
  image_warnings warnings;

  // The index of the first section whose addresses hold address.
  [[nodiscard]] std::optional<std::size_t> section_holding(std::uint64_t address) const noexcept {
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (address - sections[i].address < sections[i].size) return i;
    }
    return std::nullopt;
  }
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
