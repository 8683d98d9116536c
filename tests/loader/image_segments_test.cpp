// The segments of overlapping sections: in address order, none
// overlapping, and every byte and item's bytes as the first section that
// holds an address gives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/image_segments.h"

namespace {

using kernel::binary::address_space;
using kernel::binary::section_map;

// The first section that holds ea, or null.
const section_map* first_holding(const address_space& space, addr_t ea) {
  for (const section_map& s : space.sections) {
    if (s.contains(ea)) return &s;
  }
  return nullptr;
}

// The file's bytes of an item at ea of `size` bytes: the first section
// holding ea gives them, as far as it and its bytes in the file go.
std::string item_bytes(const address_space& space, addr_t ea, std::uint32_t size) {
  const section_map* s = first_holding(space, ea);
  std::string bytes;
  for (std::uint64_t at = ea; s != nullptr && at < std::uint64_t{ea} + size && s->contains(static_cast<addr_t>(at)) &&
                              at - s->start < s->contents.size();
       ++at) {
    bytes += s->contents[at - s->start];
  }
  return bytes;
}

TEST(image_segments, overlapping_sections_read_as_the_first_that_holds_each_address) {
  static const std::string code(0x100, '\x90');
  static const std::string data = "0123456789abcdef";
  const struct {
    const char* what;
    std::vector<section_map> sections;
  } cases[] = {
      {"apart, out of order",
       {{.name = "b", .start = 0x300, .size = 0x10, .contents = data, .executable = false},
        {.name = "a", .start = 0x100, .size = 0x100, .contents = code, .executable = true}}},
      {"storage without bytes over the middle of code",
       {{.name = "tbss", .start = 0x180, .size = 0x10, .contents = {}, .executable = false},
        {.name = "text", .start = 0x100, .size = 0x100, .contents = code, .executable = true}}},
      {"a later section inside an earlier one",
       {{.name = "text", .start = 0x100, .size = 0x100, .contents = std::string_view(code).substr(0, 0x90),
         .executable = true},
        {.name = "data", .start = 0x180, .size = 0x10, .contents = data, .executable = false}}},
      {"the same start, and one ending at the top",
       {{.name = "x", .start = 0x100, .size = 0x8, .contents = data, .executable = false},
        {.name = "y", .start = 0x100, .size = 0x20, .contents = code, .executable = true},
        {.name = "z", .start = 0xFFFFFFF0, .size = 0xF, .contents = data, .executable = false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    address_space space;
    space.sections = c.sections;
    kernel::database db;
    db.segments = kernel::binary::segments_of(space);
    for (std::size_t i = 1; i < db.segments.size(); ++i) {
      EXPECT_LE(std::uint64_t{db.segments[i - 1].start} + db.segments[i - 1].size, db.segments[i].start);
    }
    for (const section_map& s : c.sections) {
      for (addr_t ea = s.start - 2; ea != s.end() + 2; ++ea) {
        // Bytes in memory but not in the file read as 0.
        const section_map* holding = first_holding(space, ea);
        std::optional<std::uint8_t> expected;
        if (holding != nullptr) {
          const std::size_t offset = ea - holding->start;
          expected = offset < holding->contents.size() ? static_cast<std::uint8_t>(holding->contents[offset]) : 0;
        }
        ASSERT_EQ(db.byte_at(ea), expected) << std::hex << ea;
        const kernel::item x{.ea = ea, .size = 6, .flags = 0, .target = NO_ADDR, .call = false,
                             .own_bytes = false, .detail = nullptr};
        ASSERT_EQ(db.bytes_of(x), item_bytes(space, ea, 6)) << std::hex << ea;
      }
    }
  }
}

}  // namespace
