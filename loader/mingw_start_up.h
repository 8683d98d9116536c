// A mingw program's main as its start-up code names it. The entry point
// (mainCRTStartup, WinMainCRTStartup) sets the kind of program and calls
// or jumps to the routine that does the C library's start-up; that routine
// calls main and keeps what it returns in a global ("mainret = main (argc,
// argv, envp)") before it exits. In a program with a WinMain, that main is
// the library's own: it passes the instance, no previous instance, the
// command line and the window's state to WinMain and returns its result.
#pragma once

#include <optional>

#include "loader/address_space.h"
#include "loader/instruction_decoder.h"

namespace kernel::binary {

struct mingw_mains {
  addr_t main = 0;
  std::optional<addr_t> win_main;  // where main is the library's, calling WinMain
};

// The functions the start-up at `entry` hands over to, or none where its
// code is not such a start-up.
std::optional<mingw_mains> mains_of_mingw_start_up(const address_space& space, const instruction_decoder& decoder,
                                                   addr_t entry);

}  // namespace kernel::binary
