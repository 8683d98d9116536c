// The relocations of an image laid out: each field gets the address the
// loader would write there for the image where it now lies.
#pragma once

#include <cstdint>
#include <vector>

#include "loader/address_space.h"
#include "loader/image.h"

namespace kernel::binary {

// Writes the fields' addresses into copies of the sections they change
// (out.patched, which out's sections then view) and lists the fields in
// out.space.address_fields. `starts` gives each section's new address (out's
// sections still in the file's order), `extent` the image's size from its
// own base, `new_base` where that base now lies.
void apply_relocations(const image& in, const std::vector<std::uint64_t>& starts, std::uint64_t extent,
                       std::uint64_t new_base, mapped_image& out);

}  // namespace kernel::binary
