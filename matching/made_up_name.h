// Whether a function's name is the file's own or one the host made up from
// its address ("sub_401000"), which says nothing across two builds.
#pragma once

#include <string_view>

#include "host/host.h"

namespace kernel::matching {

bool is_made_up_name(std::string_view name, addr_t start);

}  // namespace kernel::matching
