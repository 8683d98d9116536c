// A C program's main as the start-up code at its entry point names it: the
// address that _start hands to __libc_start_main as the first argument
// ("lea rdi, [rip+main]" in 64-bit code, "push offset main" or a push of
// its slot in the global offset table in 32-bit code) before the call that
// never returns (a hlt follows it).
#pragma once

#include <optional>

#include "loader/address_space.h"
#include "loader/instruction_decoder.h"

namespace kernel::binary {

// main's address in code, or none where the entry point's code is not such
// a start-up.
std::optional<addr_t> main_of_start_up(const address_space& space, const instruction_decoder& decoder, addr_t entry);

// Names main a function of the image: a symbol "main" at the address the
// start-up hands over, unless the file names a "main" itself; any name the
// file gives that address wins over it. A mingw program's start-up (see
// mingw_start_up.h) names main ("wmain" where the program takes its
// arguments in UTF-16) and the WinMain ("wWinMain") it calls.
void add_start_up_main(mapped_image& image, const instruction_decoder& decoder);

}  // namespace kernel::binary
