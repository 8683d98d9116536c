// The loaded image at its 32-bit addresses: where each section lies and
// what bytes it holds there.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "loader/image.h"

namespace kernel::binary {

struct section_map {
  std::string name;
  addr_t start = 0;
  std::uint32_t size = 0;     // in memory; start + size <= NO_ADDR
  std::string_view contents;  // the file's bytes, at most size; the rest reads as 0
  bool executable = false;

  [[nodiscard]] addr_t end() const noexcept { return start + size; }
  // Where the file's bytes end. A code section's zero-filled rest holds no
  // code: nothing was compiled there, and as items its zeros would make
  // one instruction every two bytes of a section that may span gigabytes.
  [[nodiscard]] addr_t file_end() const noexcept { return start + static_cast<addr_t>(contents.size()); }
  [[nodiscard]] bool contains(addr_t ea) const noexcept { return ea - start < size; }
};

// A field of the loaded bytes that holds an address: a relocation says so.
struct address_field {
  addr_t at = 0;
  std::uint8_t size = 4;
};

struct address_space {
  machine_mode mode = machine_mode::other;
  std::vector<section_map> sections;  // in address order, none overlapping
  // The image from its base to its end, headers included: an address in it
  // is one of the image's own even where no section lies.
  addr_t image_start = 0;
  std::uint64_t image_size = 0;
  // Whether the file lists where its addresses are (see image.h): then
  // only the fields in address_fields hold addresses.
  bool addresses_listed = false;
  std::vector<address_field> address_fields;  // in address order
  // An image loaded elsewhere than at its own addresses: the file's
  // [moved_from, moved_from + moved_size) now lies at moved_to.
  std::uint64_t moved_from = 0;
  std::uint64_t moved_size = 0;
  addr_t moved_to = 0;

  // Where an absolute address the code holds now points: addresses of the
  // file's own image move with it (as its relocations would move them).
  [[nodiscard]] std::uint64_t moved(std::uint64_t file_address) const noexcept;

  [[nodiscard]] const section_map* section_at(addr_t ea) const noexcept;
  [[nodiscard]] bool in_image(std::uint64_t ea) const noexcept { return ea - image_start < image_size; }
  // Whether a relocation covers the size bytes from at.
  [[nodiscard]] bool holds_address(addr_t at, unsigned size) const noexcept;
  // In a code section, within the file's bytes.
  [[nodiscard]] bool is_code(addr_t ea) const noexcept;
  // Copies the bytes from ea on into out, up to the end of ea's section;
  // returns how many it copied (0 outside every section).
  std::size_t read(addr_t ea, std::span<std::uint8_t> out) const noexcept;
  // A little-endian value of size bytes (1 to 8) at ea, within one section.
  [[nodiscard]] std::optional<std::uint64_t> read_value(addr_t ea, std::size_t size) const noexcept;
  [[nodiscard]] unsigned pointer_size() const noexcept { return mode == machine_mode::x86_64 ? 8 : 4; }
};

struct named_address {
  addr_t address = 0;
  std::string_view name;  // as the file spells it; may be empty (an export known by its ordinal)
  std::uint32_t size = 0;
  symbol_kind kind = symbol_kind::label;
  int preference = 0;
  bool import_slot = false;  // see image_symbol
  bool exported = false;     // see image_symbol
  bool defined_here = false; // see image_symbol
};

// A function's code: [start, start + size).
struct function_range {
  addr_t start = 0;
  std::uint32_t size = 0;
};

struct mapped_image {
  std::string processor;
  address_space space;
  // Copies of the sections whose bytes the relocations changed, which the
  // space's sections then view.
  std::shared_ptr<const std::deque<std::string>> patched;
  std::vector<named_address> symbols;
  std::optional<addr_t> entry;
  std::vector<function_range> frame_functions;  // as the call frame tables give them, in the file's order
  std::vector<addr_t> inside_frame_starts;      // see image::inside_frame_starts
  std::vector<addr_t> loader_calls;             // functions the dynamic loader calls
  bool has_function_symbols = false;
  bool portable_executable = false;  // a PE image
  // An object file: its code's calls and addresses wait for relocations,
  // so they say nothing of where its functions start.
  bool object_file = false;
};

struct layout_result {
  std::optional<mapped_image> mapped;
  std::string error;
  std::string note;  // where the image went when not where it asked to be
};

// Gives every section its 32-bit address: the file's own, or moved so that
// the image's base lands at `base`; an object file's sections one after the
// other from `base` (or 0). An x86-64 PE image above 4 GiB goes, unless
// told otherwise, where its addresses keep their low 32 bits. Applies the
// relocations as a loader does, so that the bytes hold the addresses of
// the image where it lies. Refuses an image that does not fit.
layout_result lay_out(const image& in, std::optional<std::uint64_t> base);

// A symbol's name as texts can carry it: printable, without the bytes that
// the tagged lines and label strings give a meaning, and of bounded length.
std::string sanitized_name(std::string_view name);
bool needs_cleaning(std::string_view name);

}  // namespace kernel::binary
