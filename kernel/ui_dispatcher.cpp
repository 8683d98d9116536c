// The host's user-interface dispatcher, reached through host_ui.
#include <cstdio>
#include <string>

#include "host/host.h"
#include "kernel/form.h"
#include "kernel/host_state.h"
#include "kernel/no_throw.h"
#include "kernel/passed_va_list.h"

namespace {

using kernel::host;
using kernel::passed_va_list;

// What the output window and the warning box show goes to the log and, when
// the user is watching, to standard error exactly as formatted.
void show(const std::string& text) {
  host().messages += text;
  if (host().ui.echo_messages) {
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
    (void)std::fflush(stderr);
  }
}

std::intptr_t report_current_address(addr_t* answer) {
  ++host().current_address_queries;
  if (answer != nullptr) {
    *answer = host().ui.current_address.value_or(NO_ADDR);
  }
  return 1;
}

std::intptr_t dispatch(std::int32_t request, va_list& request_args) {
  switch (request) {
    case ui_current_address:
      return report_current_address(va_arg(request_args, addr_t*));
    case ui_message: {
      const char* format = va_arg(request_args, const char*);
      show(kernel::format_text(format, va_arg(request_args, passed_va_list)));
      return 1;
    }
    case ui_message_box: {
      va_arg(request_args, int);  // the box's kind: every box reads the same here
      const char* format = va_arg(request_args, const char*);
      show(kernel::format_text(format, va_arg(request_args, passed_va_list)) + "\n");
      return 1;
    }
    case ui_form: {
      const char* form = va_arg(request_args, const char*);
      return kernel::show_form(form, va_arg(request_args, passed_va_list));
    }
    default:
      return 0;
  }
}

std::intptr_t HOST_CALL host_ui_dispatcher(std::int32_t request, ...) {
  va_list request_args;
  va_start(request_args, request);
  const std::intptr_t answer =
      kernel::answer_or("host_ui", std::intptr_t{0}, [&] { return dispatch(request, request_args); });
  va_end(request_args);
  return answer;
}

}  // namespace

ui_dispatcher host_ui = host_ui_dispatcher;
