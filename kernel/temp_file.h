// Graph files in the system's temporary folder.
#pragma once

#include <string>

namespace kernel {

// Creates a new, empty file that no other process can have made first, in
// $TMPDIR (or /tmp), and returns its path; "" when it cannot be created.
std::string create_temp_file();

}  // namespace kernel
