// The host kernel's operations and data, as the plug-in sees them.
//
// This header is the plug-in's only way to the host. It declares every
// operation once; the stand-in kernel (kernel/) defines them natively, and
// on Windows they are imported by number from the host kernel module.
// Every operation and the dispatcher use the C calling convention (cdecl):
// the dispatcher is variadic, and one convention for all keeps the import
// definitions simple.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

using addr_t = std::uint32_t;

inline constexpr addr_t NO_ADDR = 0xFFFFFFFFu;
inline constexpr std::int32_t NO_FUNCTION = -1;

// Both bits set in an item's flags mean "code".
inline constexpr std::uint32_t CODE_FLAGS_MASK = 0x600;

#if defined(_WIN32)
#define HOST_CALL __cdecl
#else
#define HOST_CALL
#endif

// Inside the plug-in module the host's data lives in another module, so the
// compiler must reach it through the import table.

#if defined(_WIN32) && !defined(QTRELL_KERNEL)
#define HOST_IMPORT __declspec(dllimport)
#else
#define HOST_IMPORT
#endif

// The instruction record is written by host_decode and read by the plug-in
// right after it. The native build analyses functions on several threads at
// once, so there each thread has a record of its own; the Windows module
// imports it as one plain datum, as the host exports it.
#if defined(_WIN32)
#define HOST_PER_THREAD
#else
#define HOST_PER_THREAD thread_local
#endif

// A function as the host reports it: start, and end (the first address after
// it), at bytes 0 and 4.
struct func_record {
  addr_t start;
  addr_t end;
};
static_assert(offsetof(func_record, end) == 4);

// The host's current instruction; the plug-in reads only its size.
struct insn_record {
  std::uint8_t reserved[14];
  std::uint16_t size;
};
static_assert(offsetof(insn_record, size) == 14);

// The database information record; the plug-in reads only the processor
// module's name.
struct database_info {
  std::uint8_t reserved[5];
  char processor[251];
};
static_assert(offsetof(database_info, processor) == 5);

// Room for the host's digest state: the caller owns it, the host fills it.
struct digest_context {
  alignas(8) std::uint8_t opaque[128];
};

inline constexpr std::size_t DIGEST_SIZE = 16;

// Requests of the user-interface dispatcher.
enum ui_request : std::int32_t {
  ui_current_address = 10,  // addr_t*
  ui_message_box = 20,      // kind, format, va_list
  ui_message = 22,          // format, va_list
  ui_form = 25,             // form text, va_list of one pointer per field
};

inline constexpr std::int32_t MESSAGE_BOX_WARNING = 2;

using ui_dispatcher = std::intptr_t(HOST_CALL*)(std::int32_t request, ...);

extern "C" {

HOST_IMPORT func_record* HOST_CALL host_func_by_number(std::int32_t number);
HOST_IMPORT std::int32_t HOST_CALL host_func_number(addr_t ea);
HOST_IMPORT addr_t HOST_CALL host_first_code_ref(addr_t ea);
HOST_IMPORT bool HOST_CALL host_is_call(addr_t ea);
HOST_IMPORT addr_t HOST_CALL host_next_item(addr_t ea);
HOST_IMPORT addr_t HOST_CALL host_prev_item(addr_t ea);
HOST_IMPORT std::uint32_t HOST_CALL host_flags(addr_t ea);
HOST_IMPORT std::int32_t HOST_CALL host_decode(addr_t ea);
HOST_IMPORT std::uint8_t HOST_CALL host_byte(addr_t ea);
HOST_IMPORT std::int32_t HOST_CALL host_mnemonic(addr_t ea, char* buffer, std::size_t size);
HOST_IMPORT std::int32_t HOST_CALL host_operand_text(addr_t ea, char* buffer, std::size_t size,
                                                     std::int32_t operand);
HOST_IMPORT std::int32_t HOST_CALL host_plain_text(char* target, const char* source, std::size_t size);
HOST_IMPORT std::int32_t HOST_CALL host_func_name(addr_t ea, char* buffer, std::size_t size);
HOST_IMPORT char* HOST_CALL host_copy_string(char* target, const char* source, std::size_t size);
HOST_IMPORT std::int32_t HOST_CALL host_disasm_line(addr_t ea, char* buffer, std::size_t size,
                                                    std::int32_t flags);
HOST_IMPORT char* HOST_CALL host_temp_name(char* buffer);
HOST_IMPORT void* HOST_CALL host_open_file(const char* path, const char* mode);
HOST_IMPORT std::int32_t HOST_CALL host_close_file(void* file);
HOST_IMPORT std::int32_t HOST_CALL host_print_file(void* file, const char* format, va_list args);
HOST_IMPORT std::int32_t HOST_CALL host_show_graph(const char* path);
HOST_IMPORT void HOST_CALL host_digest_init(digest_context* context);
HOST_IMPORT void HOST_CALL host_digest_update(digest_context* context, const void* data,
                                              std::size_t length);
HOST_IMPORT void HOST_CALL host_digest_final(std::uint8_t* digest, digest_context* context);

HOST_IMPORT extern database_info host_database_info;
HOST_IMPORT extern ui_dispatcher host_ui;
HOST_IMPORT extern HOST_PER_THREAD insn_record host_insn_size;

}  // extern "C"

// The wrappers over the dispatcher; each passes its variable arguments on
// as one va_list.
void show_message(const char* format, ...);
void show_warning(const char* format, ...);
std::uint8_t ask_form(const char* form, ...);
std::int32_t gdl_printf(void* file, const char* format, ...);
