// Where a binary's structures lie, for the damaged copies the tests make of
// it: the header and table fields the loader reads (each to be set to
// hostile values) and the offsets where a structure starts or ends (to cut
// the file short at).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// What a field belongs to, so that a test can take the parts of a large
// file that small made files lack.
enum class damage_part { header, program_header, section, symbol, directory };

struct damage_field {
  std::string name;  // "section 2 sh_offset"
  std::size_t offset = 0;
  std::size_t width = 0;  // bytes, little-endian
  damage_part part = damage_part::header;
};

struct damage_points {
  std::vector<damage_field> fields;
  std::vector<std::size_t> cuts;  // each inside the file, in order, once
};

// The fields and cut points of an ELF (either class, little-endian) or a
// PE file; at most `symbols_per_table` symbols of each symbol table. Fails
// the test (throws) for other bytes.
damage_points find_damage_points(const std::string& bytes, std::size_t symbols_per_table = 8);

// Values that break a field of `width` bytes in a file of `file_size`
// bytes: zero, one, the largest values and their halves, the file's size
// and either side of it, the value that wraps around onto it, the top page
// and two small numbers.
std::vector<std::uint64_t> hostile_values(std::size_t width, std::size_t file_size);

// The bytes with the field set to value.
std::string with_field(std::string bytes, const damage_field& field, std::uint64_t value);

}  // namespace test
