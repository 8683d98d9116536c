/*
 * Collects printf-style arguments into a va_list and passes it to the host: messages and forms
 * through the host_ui dispatcher, graph text through host_print_file.
 */
#include "host/host.h"

void show_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  host_ui(ui_message, format, args);
  va_end(args);
}

void show_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  host_ui(ui_message_box, MESSAGE_BOX_WARNING, format, args);
  va_end(args);
}

std::uint8_t ask_form(const char* form, ...) {
  va_list args;
  va_start(args, form);
  const std::intptr_t answer = host_ui(ui_form, form, args);
  va_end(args);
  // Only the low byte of the answer survives: 0x101 comes back as 1.
  return static_cast<std::uint8_t>(answer & 0xFF);
}

std::int32_t gdl_printf(void* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::int32_t written = host_print_file(file, format, args);
  va_end(args);
  return written;
}
