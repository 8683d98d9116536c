/*
 * Finds by trial which data directories keep LLVM from opening a PE file. The headers are parsed
 * by hand to locate the directory entries, as LLVM cannot be asked about a file it refuses. In a
 * padded copy the address of each checked directory is zeroed, then put back one at a time with a
 * new attempt to open after each. Those that bring an error back are zeroed again and reported
 * with LLVM's message.
 */
#include "loader/pe_directories.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/Endian.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/MemoryBufferRef.h>

namespace kernel::binary {
namespace {

struct checked_directory {
  std::size_t index;
  const char* name;
};

// The directories LLVM follows when it opens the file.
constexpr std::array<checked_directory, 7> CHECKED = {{{0, "export table"},
                                                       {1, "import table"},
                                                       {5, "base relocation table"},
                                                       {6, "debug directory"},
                                                       {9, "TLS directory"},
                                                       {10, "load configuration directory"},
                                                       {13, "delay import table"}}};

constexpr std::size_t E_LFANEW = 0x3c;
constexpr std::size_t COFF_HEADER_SIZE = 20;
constexpr std::uint16_t PE32 = 0x10b;
constexpr std::uint16_t PE32_PLUS = 0x20b;

// Does not check bounds: the caller must know that four bytes lie at `at`.
std::uint32_t read32(std::string_view bytes, std::size_t at) {
  return llvm::support::endian::read32le(bytes.data() + at);
}

std::uint16_t read16(std::string_view bytes, std::size_t at) {
  return llvm::support::endian::read16le(bytes.data() + at);
}

// Where each directory entry lies in the file, for those the optional
// header has; empty when the headers are not a PE file's.
std::vector<std::optional<std::size_t>> directory_entries(std::string_view bytes) {
  if (bytes.size() < E_LFANEW + 4 || !bytes.starts_with("MZ")) return {};
  const std::size_t signature = read32(bytes, E_LFANEW);
  const std::size_t optional = signature + 4 + COFF_HEADER_SIZE;
  // The first test keeps the subtraction in the second from wrapping. What must remain is 26
  // bytes: the signature, the COFF header and the two bytes of the magic read below.
  if (signature > bytes.size() || bytes.size() - signature < 4 + COFF_HEADER_SIZE + 2) return {};
  if (bytes.substr(signature, 4) != std::string_view("PE\0\0", 4)) return {};
  const std::size_t optional_size = read16(bytes, signature + 4 + 16);
  const std::uint16_t magic = read16(bytes, optional);
  if (magic != PE32 && magic != PE32_PLUS) return {};
  // The directory count lies 92 bytes into a PE32 optional header and 108 into a PE32+ one, with
  // the eight-byte entries right after it. With the signature at 0x80, a PE32 optional header
  // starts at 0x98, the count is at 0xf4, and entry 1 is at 0x100.
  const std::size_t count_at = optional + (magic == PE32 ? 92 : 108);
  const std::size_t first = count_at + 4;
  if (first > bytes.size()) return {};
  const std::uint32_t count = read32(bytes, count_at);
  // Sized by the last element of CHECKED, which therefore has to hold the highest index: 13 gives
  // 14 entries.
  std::vector<std::optional<std::size_t>> entries(CHECKED.back().index + 1);
  for (std::size_t i = 0; i < entries.size() && i < count; ++i) {
    const std::size_t entry = first + 8 * i;
    // An entry counts only if it lies whole within both the optional header's stated size and the
    // bytes; otherwise it stays empty.
    if (entry + 8 <= optional + optional_size && entry + 8 <= bytes.size()) entries[i] = entry;
  }
  return entries;
}

// Why LLVM does not open the bytes, or nothing when it does.
std::optional<std::string> opening_error(std::string_view bytes) {
  const llvm::MemoryBufferRef buffer(llvm::StringRef(bytes.data(), bytes.size()), "");
  auto file = llvm::object::ObjectFile::createObjectFile(buffer);
  if (file) return std::nullopt;
  return llvm::toString(file.takeError());
}

// Changes only the address, the first half of an entry; the size after it stays, so writing the
// old address back restores the entry fully.
void set_rva(std::string& bytes, std::size_t entry, std::uint32_t rva) {
  llvm::support::endian::write32le(bytes.data() + entry, rva);
}

}  // namespace

std::optional<repaired_file> without_unreadable_directories(std::string_view bytes) {
  const std::vector<std::optional<std::size_t>> entries = directory_entries(bytes);
  struct present {
    const checked_directory* directory;
    std::size_t entry;
    std::uint32_t rva;
  };
  std::vector<present> cleared;
  for (const checked_directory& directory : CHECKED) {
    if (directory.index >= entries.size() || !entries[directory.index]) continue;
    const std::size_t entry = *entries[directory.index];
    if (const std::uint32_t rva = read32(bytes, entry); rva != 0) cleared.push_back({&directory, entry, rva});
  }
  // Also the way out for bytes that are no PE file, for which there are no entries.
  if (cleared.empty()) return std::nullopt;

  auto copy = std::make_shared<std::string>(bytes.size() + FILE_PADDING, '\0');
  std::memcpy(copy->data(), bytes.data(), bytes.size());
  // Looks into the copy without its padding, so every later set_rva shows in the next attempt to
  // open. The string must not be resized from here on.
  const std::string_view view(copy->data(), bytes.size());
  for (const present& p : cleared) set_rva(*copy, p.entry, 0);
  if (opening_error(view)) return std::nullopt;  // something else is wrong

  // Each directory back in turn: those that LLVM still refuses stay out.
  std::vector<std::string> problems;
  // The copy opens at the start of each round, so an error can only come from the directory just
  // put back. Zeroing it again keeps that true for the next round.
  for (const present& p : cleared) {
    set_rva(*copy, p.entry, p.rva);
    if (const auto error = opening_error(view)) {
      set_rva(*copy, p.entry, 0);
      char rva[16];
      (void)std::snprintf(rva, sizeof rva, "%x", p.rva);
      problems.push_back(std::string(p.directory->name) + " at RVA 0x" + rva + ": " + *error);
    }
  }
  // Every directory went back without an error, so the copy equals the input and there is nothing
  // to repair.
  if (problems.empty()) return std::nullopt;
  // Moving the shared pointer leaves the string where it is, so the view stays valid as long as
  // the owner lives.
  return repaired_file{.file = {.owner = std::move(copy), .bytes = view, .error = {}}, .problems = std::move(problems)};
}

}  // namespace kernel::binary
