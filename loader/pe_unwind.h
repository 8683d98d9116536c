// What an x86-64 PE image's unwind information says of where its code
// begins: in the frame a call leaves, as a function does, or inside one,
// as code moved out of a function does.
#pragma once

#include <string_view>

namespace kernel::binary {

// `info`: the unwind information's bytes from its start, at least up to
// the end of its unwind codes (fewer: nothing is said). True where it is
// chained to another entry's, or where an operation takes effect at the
// code's first byte already: a function's prologue operations each take
// effect after an instruction. False where an operation is not read here.
bool unwind_begins_inside_frame(std::string_view info);

}  // namespace kernel::binary
