// The functions a call to which never returns, among a stripped binary's
// imports: the C and C++ runtimes' exits, aborts, failed checks and
// throws, and the system's process and thread exits. A call to one ends
// the flow of the code that makes it, as a return does; the padding after
// it is no code of the function.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "loader/address_space.h"
#include "loader/import_stubs.h"
#include "loader/instruction_decoder.h"

namespace kernel::binary {

// Whether an import of this name never returns; a version after '@' and
// the underscore a 32-bit Windows name begins with do not count.
bool never_returns(std::string_view import_name);

// The PLT stubs (symbols of theirs) and import thunks (of the function
// starts, in address order: those that jump through an import slot) of
// imports that never return, in address order.
std::vector<addr_t> noreturn_callees(std::span<const addr_t> starts, std::span<const named_address> symbols,
                                     const import_slots& slots, const address_space& space,
                                     const instruction_decoder& decoder);

}  // namespace kernel::binary
