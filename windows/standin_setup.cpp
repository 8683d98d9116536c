// How the loader sets up the stand-in kernel module for one run of the
// plug-in and learns how it ended, with the same errors and statuses as the
// native command. Nothing thrown here may reach the loader.
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "kernel/address_selection.h"
#include "common/usage_error.h"
#include "kernel/database_file.h"
#include "kernel/host_state.h"
#include "windows/standin.h"

namespace {

// A mode other than the two named ones becomes defaults instead of an error.
kernel::form_mode form_mode_of(std::int32_t mode) {
  switch (mode) {
    case STANDIN_FORM_INTERACTIVE:
      return kernel::form_mode::interactive;
    case STANDIN_FORM_CANCEL:
      return kernel::form_mode::cancel;
    default:
      return kernel::form_mode::defaults;
  }
}

// Keeps null apart from empty: null gives no value, while "" gives a present, empty string. The
// text is copied, so the result does not depend on the request's memory.
std::optional<std::string> text_of(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

kernel::ui_settings ui_settings_of(const standin_request& request, addr_t address) {
  kernel::ui_settings ui;
  ui.current_address = address;
  ui.output_path = text_of(request.output_path);
  ui.mode = form_mode_of(request.form_mode);
  // A count of zero or less skips the loop, so settings is not read then.
  for (std::int32_t i = 0; i < request.setting_count; ++i) {
    ui.settings.push_back({request.settings[i].field, request.settings[i].value});
  }
  return ui;
}

// Both failure returns come before install_database, so a bad path or address installs nothing.
// The address is chosen first because the database is moved away at the end.
int setup(const standin_request& request) {
  // A std::string must not be built from a null pointer, so a missing path is passed on as an
  // empty one.
  const std::string path = request.database_path != nullptr ? request.database_path : "";
  kernel::loaded_database loaded = kernel::load_database_file(path);
  if (!loaded) return kernel::report_usage_error(loaded.error);

  kernel::address_selection selection;
  // The address comes by pointer, so address 0 can be told apart from no address.
  if (request.address != nullptr) selection.address = *request.address;
  selection.function_name = text_of(request.function_name);
  const kernel::address_choice chosen = kernel::choose_address(selection, *loaded.db);
  if (!chosen.address) return kernel::report_usage_error(path + ": " + chosen.error);

  kernel::install_database(std::move(*loaded.db), ui_settings_of(request, *chosen.address));
  return 0;
}

// An exception leaving a noexcept function would end the process, so each one becomes a message
// and EXIT_USAGE. bad_alloc derives from std::exception and must be caught first.
template <typename Action>
std::int32_t without_exceptions(Action action) noexcept {
  try {
    return action();
  } catch (const std::bad_alloc&) {
    std::fputs("qtrell: out of memory\n", stderr);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "qtrell: %s\n", failure.what());
  } catch (...) {
    std::fputs("qtrell: unexpected failure\n", stderr);
  }
  return kernel::EXIT_USAGE;
}

}  // namespace

extern "C" {

std::int32_t HOST_CALL standin_setup(const standin_request* request) {
  if (request == nullptr) return kernel::report_usage_error("no request");
  return without_exceptions([&] { return setup(*request); });
}

std::int32_t HOST_CALL standin_run_status() {
  return without_exceptions([] {
    const kernel::host_state& host = kernel::host();
    if (host.form_error) return kernel::report_usage_error(*host.form_error);
    if (host.write_error) {
      kernel::report_usage_error(*host.write_error);
      return kernel::EXIT_NO_GRAPH;
    }
    if (host.failed_answer) {
      kernel::report_usage_error(kernel::failed_answer_line(*host.failed_answer));
      return kernel::EXIT_NO_GRAPH;
    }
    return host.shown_graphs.empty() ? kernel::EXIT_NO_GRAPH : kernel::EXIT_GRAPH_SHOWN;
  });
}

}  // extern "C"
