// The host operations, answered from the installed database.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/ascii_case.h"
#include "kernel/host_state.h"
#include "kernel/no_throw.h"
#include "kernel/plain_text.h"
#include "kernel/temp_file.h"
#include "kernel/written_file.h"

database_info host_database_info{};
HOST_PER_THREAD insn_record host_insn_size{};

namespace {

using kernel::answer_or;
using kernel::host;

// Copies what fits of text, always ending the copy with NUL; the bytes
// copied.
std::int32_t copy_text(std::string_view text, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const std::size_t length = std::min(text.size(), size - 1);
  if (length > 0) {  // an empty view may have no data at all
    std::memmove(buffer, text.data(), length);  // text may lie in buffer
  }
  buffer[length] = '\0';
  return static_cast<std::int32_t>(length);
}

// The bytes that start colour, escape and invisible tags.
bool is_tag_byte(char c) { return c >= 1 && c <= 4; }

// The plain text of what fits of text when no tag is among it: the same
// bytes, A-Z lowered. Nothing when a tag is among them; target may then
// hold some of them lowered already, which the plain form lowers anyway.
// Target may be text itself, or overlap it anywhere.
std::optional<std::int32_t> copy_untagged(std::string_view text, char* target, std::size_t size) {
  if (target == nullptr || size == 0) return 0;
  const std::string_view fitting = text.substr(0, std::min(text.size(), size - 1));
  if (target == fitting.data()) {  // in place, as the plug-in asks: one pass
    for (char& c : std::span(target, fitting.size())) {
      if (is_tag_byte(c)) return std::nullopt;
      c = ascii_lower(c);
    }
    target[fitting.size()] = '\0';
    return static_cast<std::int32_t>(fitting.size());
  }
  if (std::any_of(fitting.begin(), fitting.end(), is_tag_byte)) return std::nullopt;
  copy_text(fitting, target, size);
  std::transform(target, target + fitting.size(), target, ascii_lower);
  return static_cast<std::int32_t>(fitting.size());
}

// Only an item whose head is exactly ea answers for ea.
const kernel::item* head_at(addr_t ea) { return host().db.item_at(ea); }

addr_t head_or_none(const kernel::item* found) { return found != nullptr ? found->ea : NO_ADDR; }


constexpr std::size_t TEMP_NAME_SIZE = 1024;
constexpr std::size_t FILE_BUFFER_SIZE = std::size_t{64} * 1024;

// What a file handle of the host stands for: the file with its stream and
// the stream's buffer, which must outlive the stream, and the path that
// failures name.
struct open_file {
  std::unique_ptr<kernel::written_file> file;
  std::FILE* stream = nullptr;
  std::unique_ptr<char[]> buffer;  // left unwritten: only what is written is touched
  std::string path;
};

// Keeps the first output that failed, as "WHAT: reason": the plug-in does
// not look at these results, so the host must. operation is the host
// operation that failed to write.
void record_write_error(std::string_view operation, int error, std::string_view what) noexcept {
  kernel::answer_or(operation, 0, [&] {
    auto& recorded = host().write_error;
    if (!recorded) recorded = std::string(what) + ": " + std::strerror(error);
    return 0;
  });
}

void record_file_error(std::string_view operation, const open_file& file, int error) noexcept {
  kernel::answer_or(operation, 0, [&] {
    record_write_error(operation, error, file.path + ": cannot write");
    return 0;
  });
}

}  // namespace

extern "C" {

func_record* HOST_CALL host_func_by_number(std::int32_t number) {
  const kernel::function* found = host().db.function_by_number(number);
  if (found == nullptr) {
    return nullptr;
  }
  func_record& answer = kernel::function_answer_of_this_thread();
  answer = func_record{.start = found->start, .end = found->end};
  return &answer;
}

std::int32_t HOST_CALL host_func_number(addr_t ea) { return host().db.function_number(ea); }

addr_t HOST_CALL host_first_code_ref(addr_t ea) {
  return answer_or("host_first_code_ref", NO_ADDR, [&] {
    const kernel::item* found = head_at(ea);
    return found != nullptr ? found->target : NO_ADDR;
  });
}

bool HOST_CALL host_is_call(addr_t ea) {
  return answer_or("host_is_call", false, [&] {
    const kernel::item* found = head_at(ea);
    return found != nullptr && found->call;
  });
}

addr_t HOST_CALL host_next_item(addr_t ea) {
  return answer_or("host_next_item", NO_ADDR, [&] { return head_or_none(host().db.item_after(ea)); });
}

addr_t HOST_CALL host_prev_item(addr_t ea) {
  return answer_or("host_prev_item", NO_ADDR, [&] { return head_or_none(host().db.item_before(ea)); });
}

std::uint32_t HOST_CALL host_flags(addr_t ea) {
  return answer_or("host_flags", std::uint32_t{0}, [&] {
    const kernel::item* found = head_at(ea);
    return found != nullptr ? found->flags : 0;
  });
}

std::int32_t HOST_CALL host_decode(addr_t ea) {
  const std::uint32_t size = answer_or("host_decode", std::uint32_t{0}, [&] {
    const kernel::item* found = head_at(ea);
    const bool code = found != nullptr && (found->flags & CODE_FLAGS_MASK) == CODE_FLAGS_MASK;
    return code ? found->size : 0;
  });
  // The record's size field is 16 bits wide.
  host_insn_size.size = static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0xFFFF));
  return host_insn_size.size;
}

std::uint8_t HOST_CALL host_byte(addr_t ea) {
  return answer_or("host_byte", std::uint8_t{0xFF}, [&] { return host().db.byte_at(ea).value_or(0xFF); });
}

std::int32_t HOST_CALL host_mnemonic(addr_t ea, char* buffer, std::size_t size) {
  return answer_or("host_mnemonic", copy_text({}, buffer, size), [&] {
    kernel::database& db = host().db;
    const kernel::item* found = db.item_at(ea);
    return copy_text(found != nullptr ? db.texts_of(*found).mnemonic() : "", buffer, size);
  });
}

std::int32_t HOST_CALL host_operand_text(addr_t ea, char* buffer, std::size_t size,
                                         std::int32_t operand) {
  return answer_or("host_operand_text", copy_text({}, buffer, size), [&] {
    kernel::database& db = host().db;
    const kernel::item* found = db.item_at(ea);
    const bool present = found != nullptr && operand >= 0;
    return copy_text(present ? db.texts_of(*found).operand(static_cast<std::size_t>(operand)) : "", buffer, size);
  });
}

std::int32_t HOST_CALL host_plain_text(char* target, const char* source, std::size_t size) {
  // The fallback may clear target only after the answer failed: target may
  // be source, and clearing it first would lose the text.
  const std::int32_t copied = answer_or("host_plain_text", std::int32_t{-1}, [&] {
    const std::string_view text = source != nullptr ? source : "";
    if (const auto untagged = copy_untagged(text, target, size)) return *untagged;
    // plain_text works on its own copy, so target may be source.
    const std::string plain = kernel::plain_text(text);
    return copy_text(plain, target, size);
  });
  return copied >= 0 ? copied : copy_text({}, target, size);
}

std::int32_t HOST_CALL host_func_name(addr_t ea, char* buffer, std::size_t size) {
  const kernel::function* found =
      host().db.function_by_number(host().db.function_number(ea));
  return copy_text(found != nullptr ? std::string_view(found->name) : "", buffer, size);
}

char* HOST_CALL host_copy_string(char* target, const char* source, std::size_t size) {
  copy_text(source != nullptr ? std::string_view(source) : "", target, size);
  return target;
}

std::int32_t HOST_CALL host_disasm_line(addr_t ea, char* buffer, std::size_t size,
                                        std::int32_t /*flags*/) {
  return answer_or("host_disasm_line", copy_text({}, buffer, size), [&] {
    const kernel::item* found = head_at(ea);
    std::string room;
    return copy_text(found != nullptr ? host().db.line_of(*found, room) : "", buffer, size);
  });
}

char* HOST_CALL host_temp_name(char* buffer) {
  return answer_or("host_temp_name", buffer, [&] {
    const auto& output = host().ui.output_path;
    if (output) {
      copy_text(*output, buffer, TEMP_NAME_SIZE);
    } else {
      host().made_temp_files.push_back(kernel::create_temp_file());
      copy_text(host().made_temp_files.back(), buffer, TEMP_NAME_SIZE);
    }
    return buffer;
  });
}

void* HOST_CALL host_open_file(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    return nullptr;
  }
  return answer_or("host_open_file", static_cast<void*>(nullptr), [&]() -> void* {
    auto opened = std::make_unique<open_file>();
    opened->path = path;
    opened->file = kernel::written_file::open(opened->path, mode);
    if (!opened->file) {
      const int error = errno;
      auto& unopened = host().open_error;
      if (!unopened) unopened = opened->path + ": cannot write: " + std::strerror(error);
      return nullptr;
    }
    opened->stream = opened->file->stream();
    // A graph file is written in many small pieces: a large buffer spares
    // most of the system calls.
    opened->buffer = std::make_unique_for_overwrite<char[]>(FILE_BUFFER_SIZE);
    if (std::setvbuf(opened->stream, opened->buffer.get(), _IOFBF, FILE_BUFFER_SIZE) != 0) {
      opened->buffer.reset();  // refused: the stream keeps its own buffer
    }
    return opened.release();  // owned by the caller's handle until host_close_file
  });
}

std::int32_t HOST_CALL host_close_file(void* file) {
  if (file == nullptr) return EOF;
  const std::unique_ptr<open_file> opened(static_cast<open_file*>(file));
  // A file not written whole is removed: the host's output error tells why.
  const int error = opened->file->close();
  if (error != 0) {
    record_file_error("host_close_file", *opened, error);
    // The empty file the host made for the name goes too: nothing was drawn.
    auto& made = host().made_temp_files;
    if (std::find(made.begin(), made.end(), opened->path) != made.end()) (void)std::remove(opened->path.c_str());
  }
  return error == 0 ? 0 : EOF;
}

std::int32_t HOST_CALL host_print_file(void* file, const char* format, va_list args) {
  if (file == nullptr || format == nullptr) {
    return -1;
  }
  auto& opened = *static_cast<open_file*>(file);
  const std::int32_t printed = std::vfprintf(opened.stream, format, args);
  if (printed < 0) record_file_error("host_print_file", opened, errno);
  return printed;
}

std::int32_t HOST_CALL host_show_graph(const char* path) {
  return answer_or("host_show_graph", 0, [&] {
    const std::string shown = path != nullptr ? path : "";
    host().shown_graphs.push_back(shown);
    // A file that could not be written, or drawn from a failed answer, is
    // no graph to show.
    if (host().write_error || host().failed_answer) return 0;
    if (host().ui.print_shown_paths) {
      const bool printed = std::fprintf(stdout, "%s\n", shown.c_str()) >= 0;
      if (std::fflush(stdout) != 0 || !printed) {
        record_write_error("host_show_graph", errno, "cannot write to standard output");
      }
    }
    if (host().ui.show_graph) host().ui.show_graph(shown);
    return 1;
  });
}

}  // extern "C"
