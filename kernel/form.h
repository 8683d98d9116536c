// The host's forms: the form text in the host's form language, answered from
// the user interface's settings.
#pragma once

#include <cstdint>

#include "kernel/passed_va_list.h"

namespace kernel {

// Shows form, whose fields' answer pointers are in answers (one per field,
// in the order of the text); 1 when accepted, 0 when cancelled.
std::intptr_t show_form(const char* form, passed_va_list answers);

}  // namespace kernel
