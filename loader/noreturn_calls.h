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
#include "loader/instruction_decoder.h"

namespace kernel::binary {

// Whether an import of this name never returns; a version after '@' and
// the underscore a 32-bit Windows name begins with do not count.
bool never_returns(std::string_view import_name);

// Of the called addresses (in address order), those of a PLT stub or an
// import thunk (a jump through an import slot) of an import that never
// returns, in address order.
std::vector<addr_t> noreturn_callees(std::span<const addr_t> called, std::span<const named_address> symbols,
                                     const address_space& space, const instruction_decoder& decoder);

}  // namespace kernel::binary
