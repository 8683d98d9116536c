// The programs that come with qtrell live in the folder of the running one.
#pragma once

#include <string>
#include <string_view>

namespace viewer {

// The path of `name` beside this process's executable ("" when the
// executable cannot be found).
std::string sibling_program(std::string_view name);

}  // namespace viewer
