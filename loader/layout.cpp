// Gives the image's sections their 32-bit addresses.
#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <string>

#include "loader/address_space.h"
#include "loader/relocation_pass.h"
#include "common/hex_text.h"
#include "common/refused.h"

namespace kernel::binary {
namespace {

// Addresses end below NO_ADDR, which stays free to mean "no address".
constexpr std::uint64_t ADDRESS_END = NO_ADDR;
constexpr std::uint64_t MAX_OBJECT_ALIGNMENT = 4096;
constexpr std::size_t MAX_NAME_LENGTH = 255;

// New start of every section of an object file: one after the other.
std::optional<std::vector<std::uint64_t>> stacked_starts(const image& in, std::uint64_t base) {
  std::vector<std::uint64_t> starts;
  std::uint64_t next = base;
  for (const image_section& section : in.sections) {
    const std::uint64_t alignment = std::min(section.alignment, MAX_OBJECT_ALIGNMENT);
    const std::uint64_t start = (next + alignment - 1) / alignment * alignment;
    if (start > ADDRESS_END || section.size > ADDRESS_END - start) return std::nullopt;
    starts.push_back(start);
    next = start + section.size;
  }
  return starts;
}

// New start of every section of an image: moved as a whole.
std::optional<std::vector<std::uint64_t>> moved_starts(const image& in, std::uint64_t base) {
  if (base > ADDRESS_END) return std::nullopt;
  std::vector<std::uint64_t> starts;
  for (const image_section& section : in.sections) {
    if (section.address < in.base) return std::nullopt;
    const std::uint64_t offset = section.address - in.base;
    if (offset > ADDRESS_END - base || section.size > ADDRESS_END - base - offset) return std::nullopt;
    starts.push_back(base + offset);
  }
  return starts;
}

std::string fit_error(const image& in, std::optional<std::uint64_t> base) {
  if (base) return "the image does not fit in 32-bit addresses at --base " + hex_number(*base);
  std::uint64_t low = ~std::uint64_t{0};
  std::uint64_t high = 0;
  for (const image_section& section : in.sections) {
    low = std::min(low, section.address);
    high = std::max(high, section.address + section.size);
  }
  return "its addresses " + hex_number(low) + " to " + hex_number(high) +
         " do not fit in 32 bits; give --base ADDR to load it elsewhere";
}

}  // namespace

namespace {

// Printable ASCII but the blank and the bytes that quote or separate.
constexpr std::array<bool, 256> PLAIN_NAME_BYTES = [] {
  std::array<bool, 256> plain{};
  for (std::size_t byte = 0x21; byte < 0x7F; ++byte) {
    const char c = static_cast<char>(byte);
    plain[byte] = c != '"' && c != '\\' && c != ';' && c != ',' && c != '\'';
  }
  return plain;
}();

bool is_plain_name_byte(char c) { return PLAIN_NAME_BYTES[static_cast<unsigned char>(c)]; }

}  // namespace

bool needs_cleaning(std::string_view name) {
  return name.size() > MAX_NAME_LENGTH || !std::all_of(name.begin(), name.end(), is_plain_name_byte);
}

std::string sanitized_name(std::string_view name) {
  std::string clean(name.substr(0, MAX_NAME_LENGTH));
  for (char& c : clean) {
    if (!is_plain_name_byte(c)) c = '_';
  }
  return clean;
}

namespace {

constexpr std::uint64_t LOW_32_BITS = 0xFFFFFFFF;

// The image's extent from its base (its file addresses): what its headers
// say, and at least up to the end of its last section.
std::uint64_t image_extent(const image& in, std::uint64_t base) {
  std::uint64_t extent = in.relocatable ? 0 : in.size;
  for (const image_section& section : in.sections) {
    if (section.address >= base) extent = std::max(extent, section.address - base + section.size);
  }
  return extent;
}

// Where an x86-64 PE image above 4 GiB goes unless told: where each of its
// addresses keeps its low 32 bits, if the image fits there.
std::optional<std::uint64_t> low_bits_base(const image& in) {
  if (!in.portable_executable || in.mode != machine_mode::x86_64 || in.base <= ADDRESS_END) return std::nullopt;
  const std::uint64_t low = in.base & LOW_32_BITS;
  const std::uint64_t extent = image_extent(in, in.base);
  if (extent > ADDRESS_END - std::min(low, ADDRESS_END) || !moved_starts(in, low)) return std::nullopt;
  return low;
}

}  // namespace

layout_result lay_out(const image& in, std::optional<std::uint64_t> base) {
  std::string note;
  if (!base && !in.relocatable) {
    if ((base = low_bits_base(in))) note = "loaded at " + hex_number(*base) + ", which keeps the low 32 bits of its addresses";
  }
  const auto starts = in.relocatable ? stacked_starts(in, base.value_or(0))
                                     : moved_starts(in, base.value_or(in.base));
  if (!starts) return refused(fit_error(in, base));

  const std::uint64_t start = in.relocatable ? base.value_or(0) : base.value_or(in.base);
  const std::uint64_t extent = in.relocatable ? 0 : image_extent(in, in.base);
  mapped_image out{.processor = in.processor,
                   .space = {.mode = in.mode, .sections = {}, .image_start = static_cast<addr_t>(start),
                             .image_size = std::min(extent, ADDRESS_END - start),
                             .addresses_listed = in.addresses_listed, .address_fields = {}},
                   .patched = {}, .symbols = {}, .entry = std::nullopt, .frame_functions = {},
                   .inside_frame_starts = {}, .loader_calls = {},
                   .has_function_symbols = in.has_function_symbols,
                   .portable_executable = in.portable_executable, .object_file = in.relocatable};
  for (std::size_t i = 0; i < in.sections.size(); ++i) {
    const image_section& section = in.sections[i];
    out.space.sections.push_back({.name = sanitized_name(section.name),
                                  .start = static_cast<addr_t>((*starts)[i]),
                                  .size = static_cast<std::uint32_t>(section.size),
                                  .contents = section.contents.substr(0, section.size),
                                  .executable = section.executable});
    if (in.relocatable) out.space.image_size = std::max(out.space.image_size, (*starts)[i] + section.size - start);
  }
  out.symbols.reserve(in.symbols.size());
  for (const image_symbol& symbol : in.symbols) {
    const std::uint64_t room = in.sections[symbol.section].size - symbol.offset;
    out.symbols.push_back({.address = static_cast<addr_t>((*starts)[symbol.section] + symbol.offset),
                           .name = symbol.name,
                           .size = static_cast<std::uint32_t>(std::min(symbol.size, room)),
                           .kind = symbol.kind,
                           .preference = symbol.preference,
                           .import_slot = symbol.import_slot,
                           .exported = symbol.exported,
                           .defined_here = symbol.defined_here});
  }
  // An image's addresses move with their sections.
  const auto moved_address = [&](std::uint64_t address) -> std::optional<addr_t> {
    for (std::size_t i = 0; i < in.sections.size(); ++i) {
      const image_section& section = in.sections[i];
      if (address - section.address < section.size) {
        return static_cast<addr_t>((*starts)[i] + (address - section.address));
      }
    }
    return std::nullopt;
  };
  if (in.entry && !in.relocatable) out.entry = moved_address(*in.entry);
  for (const std::uint64_t address : in.loader_calls) {
    if (const auto moved = moved_address(address)) out.loader_calls.push_back(*moved);
  }
  for (const code_range& range : in.frame_functions) {
    if (const auto moved = moved_address(range.start)) {
      out.frame_functions.push_back({.start = *moved, .size = static_cast<std::uint32_t>(range.size)});
    }
  }
  for (const std::uint64_t address : in.inside_frame_starts) {
    if (const auto moved = moved_address(address)) out.inside_frame_starts.push_back(*moved);
  }
  if (!in.relocatable && base && *base != in.base) {
    out.space.moved_from = in.base;
    out.space.moved_size = extent;
    out.space.moved_to = static_cast<addr_t>(*base);
  }
  apply_relocations(in, *starts, extent, start, out);
  std::sort(out.space.sections.begin(), out.space.sections.end(),
            [](const section_map& a, const section_map& b) { return a.start < b.start; });
  return {.mapped = std::move(out), .error = {}, .note = std::move(note)};
}

}  // namespace kernel::binary
