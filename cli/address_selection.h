// --address and --function for the command: the choice both hosts share.
#pragma once

#include "kernel/address_selection.h"

namespace cli {

using kernel::address_choice;
using kernel::address_selection;
using kernel::address_validator;
using kernel::choose_address;
using kernel::parse_address;

}  // namespace cli
