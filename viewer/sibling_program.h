// The programs that come with qtrell live in the folder of the running one,
// or where qtrell is installed.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace viewer {

// The first of folder/name over the folders that is an executable file;
// when none is, the first folder's, so that the error names where it was
// looked for first ("" without a folder).
std::string first_program(std::string_view name, std::span<const std::string> folders);

// The path of `name` beside this process's executable, else in the
// installed programs' folder when it is there (a copy of qtrell moved
// elsewhere still finds its helpers); "" when neither can be told.
std::string sibling_program(std::string_view name);

}  // namespace viewer
