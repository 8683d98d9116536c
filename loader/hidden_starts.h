// The function starts of a stripped binary that neither its symbols, its
// call frame tables nor the calls from the code those give show: the
// functions whose address data or code takes (callbacks, tables of
// methods, see code_references.h), those code in gaps calls, and those
// that follow the end of a function's code when nothing before reaches
// them (code nothing references, and functions only a tail jump enters,
// see unreached_code.h); and each function's size, that of its reachable
// code, where nothing gave one.
#pragma once

#include <vector>

#include "loader/address_space.h"
#include "loader/function_discovery.h"
#include "loader/import_stubs.h"
#include "loader/instruction_decoder.h"

namespace kernel::binary {

// `starts` in address order, each once; the result too, each start that
// had no size given the size of its reachable code.
// `slots`: the image's import slots, for the imports its code calls.
std::vector<function_start> with_hidden_starts(const std::vector<function_start>& starts, const mapped_image& image,
                                               const import_slots& slots, const instruction_decoder& decoder);

}  // namespace kernel::binary
