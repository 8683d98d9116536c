// The functions of a mapped image and the names of their addresses: the
// symbols, the PLT's stubs, the function starts they and the code give,
// and the import thunks among those (see import_stubs.h); in a stripped
// binary also the starts that references and reach show (hidden_starts.h).
#pragma once

#include <cstdint>
#include <vector>

#include "loader/address_names.h"
#include "loader/function_discovery.h"

namespace kernel::binary {

struct function_survey {
  std::vector<std::uint32_t> order;  // of the image's symbols by address (see symbol_order.h)
  std::vector<function_start> starts;
};

// Adds the stubs' and thunks' symbols to the image, and sets the names'
// symbols and made names; decoder is null for machines not decoded.
function_survey survey_functions(mapped_image& mapped, address_names& names, const instruction_decoder* decoder);

}  // namespace kernel::binary
