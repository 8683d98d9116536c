/*
 * Sorts a file into binary, database file or neither from its first 4096 bytes. guess_file_kind
 * does the reading, including the four bytes a DOS header points to when they lie further on, and
 * hands both to guess_kind, which touches no file. The tests there run in order, and the messages
 * about cut headers rely on the earlier tests having failed.
 */
#include "loader/file_kind.h"
#include "common/hex_text.h"

#include <cstdio>
#include <memory>

#include <llvm/ADT/StringRef.h>
#include <llvm/BinaryFormat/Magic.h>
#include <llvm/Support/Endian.h>

namespace kernel::binary {
namespace {

constexpr std::size_t START_SIZE = 4096;
constexpr std::size_t E_LFANEW = 0x3c;
constexpr std::size_t DOS_HEADER_SIZE = 0x40;
// LLVM tells an ELF file by this much of its header.
constexpr std::size_t ELF_IDENTIFIED_SIZE = 18;
// The explicit length keeps the two NUL bytes; from the bare literal the view would end after
// "PE".
constexpr std::string_view PE_SIGNATURE("PE\0\0", 4);
constexpr std::string_view NEITHER = "not an ELF, PE/COFF or database file";

file_guess neither(std::string problem) { return {.kind = file_kind::neither, .problem = std::move(problem)}; }

bool opens_json_object(std::string_view start) {
  if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);  // a UTF-8 byte order mark
  const std::size_t first = start.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && start[first] == '{';
}

// Reads bytes 0x3c to 0x3f unchecked, so start must hold at least DOS_HEADER_SIZE bytes; both
// callers test that first.
std::uint32_t lfanew(std::string_view start) { return llvm::support::endian::read32le(start.data() + E_LFANEW); }

}  // namespace

file_guess guess_kind(std::string_view start, std::string_view signature_at_lfanew) {
  const bool dos = start.starts_with("MZ");
  // The PE header may lie beyond the first bytes, where LLVM's look at
  // them does not reach.
  if (dos && start.size() >= DOS_HEADER_SIZE) {
    // A signature that is empty or shorter than four bytes compares unequal, so it counts as
    // missing.
    if (signature_at_lfanew.substr(0, 4) == PE_SIGNATURE) return {.kind = file_kind::binary, .problem = {}};
    return neither("not a readable PE file: no PE signature at e_lfanew " + hex_number(lfanew(start)));
  }
  if (llvm::identify_magic(llvm::StringRef(start.data(), start.size())) != llvm::file_magic::unknown) {
    return {.kind = file_kind::binary, .problem = {}};
  }
  if (opens_json_object(start)) return {.kind = file_kind::database_file, .problem = {}};
  // Only a start below 64 bytes gets here with "MZ", as longer ones returned above.
  if (dos) {
    return neither("not a readable PE file: the DOS header is cut short at " + std::to_string(start.size()) +
                   " bytes");
  }
  // The literal is split because "\x7fE" would be read as one longer hex escape.
  if (start.starts_with("\x7f" "ELF") && start.size() < ELF_IDENTIFIED_SIZE) {
    return neither("not a readable ELF file: the ELF header is cut short at " + std::to_string(start.size()) +
                   " bytes");
  }
  return neither(std::string(NEITHER));
}

file_guess guess_file_kind(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return {.kind = file_kind::database_file, .problem = {}};
  std::string start(START_SIZE, '\0');
  // Shrinks to the bytes really read, so that the sizes in guess_kind's messages are the file's
  // own.
  start.resize(std::fread(start.data(), 1, start.size(), file.get()));
  if (std::ferror(file.get()) != 0) return {.kind = file_kind::database_file, .problem = {}};
  std::string signature;
  if (start.starts_with("MZ") && start.size() >= DOS_HEADER_SIZE) {
    const std::uint32_t at = lfanew(start);
    if (at < start.size()) {
      signature = start.substr(at, 4);
    } else if (std::fseek(file.get(), static_cast<long>(at), SEEK_SET) == 0) {
      signature.resize(4);
      signature.resize(std::fread(signature.data(), 1, signature.size(), file.get()));
    }
  }
  return guess_kind(start, signature);
}

}  // namespace kernel::binary
