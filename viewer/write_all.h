// Writing a whole text to a file descriptor, short writes and signals
// notwithstanding.
#pragma once

#include <string_view>

namespace viewer {

// True once every byte is written; false at the first failed write (errno
// says why), with what came before it written.
[[nodiscard]] bool write_all(int fd, std::string_view text);

}  // namespace viewer
