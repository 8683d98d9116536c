// The stand-in kernel module's named exports: what its loader, playing the
// host's user interface, uses to set it up before the plug-in runs and to
// learn afterwards how the run ended. Plain C records, as they cross modules.
#pragma once

#include <cstdint>

#include "host/host.h"

#if defined(QTRELL_KERNEL)
#define STANDIN_API
#else
#define STANDIN_API __declspec(dllimport)
#endif

extern "C" {

// A --set answer for one form field.
struct standin_setting {
  const char* field;
  const char* value;
};

enum standin_form_mode : std::int32_t {
  STANDIN_FORM_DEFAULTS = 0,
  STANDIN_FORM_INTERACTIVE = 1,
  STANDIN_FORM_CANCEL = 2,
};

// A null pointer is an option not given.
struct standin_request {
  const char* database_path;
  const addr_t* address;
  const char* function_name;
  const char* output_path;
  const standin_setting* settings;
  std::int32_t setting_count;
  std::int32_t form_mode;
};

// Loads the database file and installs it with the request's answers.
// 0 when the plug-in may run; otherwise the exit status, with its one error
// line already on standard error.
STANDIN_API std::int32_t HOST_CALL standin_setup(const standin_request* request);

// The exit status of a run whose plug-in accepted the database: 0 when a
// graph was shown, 1 when none was, 2 (with its error line) when the form
// was answered with a field or value it does not have.
STANDIN_API std::int32_t HOST_CALL standin_run_status();

}  // extern "C"
