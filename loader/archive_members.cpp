/*
 * Recognises an archive by its first eight bytes and copies each readable member's name and
 * contents out through LLVM's reader, so the result does not depend on `bytes` staying alive. An
 * archive that cannot be opened, or is damaged before any member was kept, gives nullopt; later
 * damage still gives the members kept.
 */
#include "loader/archive_members.h"

#include <llvm/Object/Archive.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/MemoryBuffer.h>

namespace kernel::binary {

bool is_archive(std::string_view start) {
  return start.starts_with("!<arch>\n") || start.starts_with("!<thin>\n");
}

std::optional<std::vector<archive_member>> archive_members(std::string_view bytes, const std::string& path,
                                                           std::string& problem) {
  const llvm::MemoryBufferRef buffer(llvm::StringRef(bytes.data(), bytes.size()), path);
  llvm::Expected<std::unique_ptr<llvm::object::Archive>> archive = llvm::object::Archive::create(buffer);
  if (!archive) {
    problem = path + ": not a readable archive: " + llvm::toString(archive.takeError());
    return std::nullopt;
  }
  std::vector<archive_member> members;
  llvm::Error walk_error = llvm::Error::success();
  for (const llvm::object::Archive::Child& child : (*archive)->children(walk_error)) {
    llvm::Expected<llvm::StringRef> name = child.getName();
    llvm::Expected<llvm::StringRef> contents = child.getBuffer();
    if (!name || !contents) {
      // LLVM requires an error to be taken before its Expected is destroyed; builds with its
      // checks on abort otherwise.
      if (!name) llvm::consumeError(name.takeError());
      if (!contents) llvm::consumeError(contents.takeError());
      continue;  // a member that cannot be read is left out, the rest kept
    }
    members.push_back({.name = name->str(), .bytes = contents->str()});
  }
  // Damage ends the loop early and shows only here.
  if (walk_error) {
    problem = path + ": damaged archive: " + llvm::toString(std::move(walk_error));
    if (members.empty()) return std::nullopt;
    problem = path + ": warning: damaged archive: the members after " + members.back().name + " are left out";
  }
  return members;
}

}  // namespace kernel::binary
