#include "kernel/form.h"

#include "kernel/host_state.h"

namespace kernel {

std::intptr_t show_form(const char* /*form*/, passed_va_list /*answers*/) {
  ++host().forms_shown;
  return 1;
}

}  // namespace kernel
