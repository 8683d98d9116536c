// The functions the dynamic loader calls in an ELF image: the dynamic
// section's initialisation and termination functions (DT_INIT, DT_FINI) and
// the entries of its pre-initialisation, initialisation and termination
// arrays. No code calls them, so in a stripped file nothing else shows
// where they start (the C runtime's own, such as the one that registers
// the unwinding tables, have no frame entries either). Read once the
// image's relocations are: in position-independent code an array entry is
// the addend of a relative relocation, which the file's bytes need not
// hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include <llvm/Object/ELF.h>

#include "loader/image.h"

namespace kernel::binary {

// Above every symbol's preference: a symbol of the file names the
// function, if it has one, not these.
inline constexpr int LOADER_CALL_PREFERENCE = 40;

template <class ELFT>
struct elf_loader_call_reader {
  const llvm::object::ELFFile<ELFT>& elf;
  image& out;

  struct array {
    std::uint64_t address = 0;
    std::uint64_t size = 0;  // in bytes
  };

  // Only of x86 code, the code that is decoded.
  void read() {
    if (out.relocatable || out.mode == machine_mode::other) return;
    // The dynamic section through the section headers, whose bounds are
    // checked: LLVM's dynamicEntries() trusts the dynamic segment's.
    auto sections = elf.sections();
    if (!sections) {
      llvm::consumeError(sections.takeError());  // the sections' reader warns of it
      return;
    }
    std::map<std::int64_t, std::uint64_t> tags;
    for (const auto& section : *sections) {
      if (section.sh_type != llvm::ELF::SHT_DYNAMIC) continue;
      auto entries = elf.template getSectionContentsAsArray<typename ELFT::Dyn>(section);
      if (!entries) {
        out.warnings.add("dynamic section: " + llvm::toString(entries.takeError()));
        return;
      }
      for (const auto& entry : *entries) tags.emplace(static_cast<std::int64_t>(entry.getTag()), entry.getVal());
      break;
    }
    const auto tag = [&](std::int64_t name) -> std::optional<std::uint64_t> {
      const auto found = tags.find(name);
      return found == tags.end() ? std::nullopt : std::optional(found->second);
    };
    if (const auto init = tag(llvm::ELF::DT_INIT)) add(*init, "_init");
    if (const auto fini = tag(llvm::ELF::DT_FINI)) add(*fini, "_fini");
    const std::pair<std::int64_t, std::int64_t> arrays[] = {{llvm::ELF::DT_PREINIT_ARRAY, llvm::ELF::DT_PREINIT_ARRAYSZ},
                                                            {llvm::ELF::DT_INIT_ARRAY, llvm::ELF::DT_INIT_ARRAYSZ},
                                                            {llvm::ELF::DT_FINI_ARRAY, llvm::ELF::DT_FINI_ARRAYSZ}};
    for (const auto& [address, size] : arrays) {
      const auto at = tag(address);
      const auto bytes = tag(size);
      if (at && bytes) read_array({.address = *at, .size = *bytes});
    }
  }

 private:
  static constexpr std::uint64_t ENTRY_SIZE = ELFT::Is64Bits ? 8 : 4;

  // A function the loader calls; the dynamic section's own have the names
  // the linker gives them by default.
  void add(std::uint64_t address, std::string_view name = {}) {
    const auto section = out.section_holding(address);
    if (!section || !out.sections[*section].executable) return;
    out.loader_calls.push_back(address);
    if (name.empty()) return;
    out.symbols.push_back({.name = name,
                           .section = *section,
                           .offset = address - out.sections[*section].address,
                           .size = 0,
                           .kind = symbol_kind::function,
                           .preference = LOADER_CALL_PREFERENCE});
  }

  void read_array(array a) {
    const auto section = out.section_holding(a.address);
    if (!section) return;
    const image_section& holder = out.sections[*section];
    const std::uint64_t first = a.address - holder.address;
    // Entries past the section's bytes (a damaged size) are not read.
    const std::uint64_t count = std::min(a.size, holder.contents.size() - std::min(first, holder.contents.size())) /
                                ENTRY_SIZE;
    std::map<std::uint64_t, std::uint64_t> relocated;  // offset in the section: the address it receives
    for (const image_relocation& r : out.relocations) {
      if (r.section == *section && r.kind == image_relocation::value_kind::address && r.offset >= first &&
          r.offset - first < count * ENTRY_SIZE) {
        relocated[r.offset] = r.target;
      }
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t offset = first + i * ENTRY_SIZE;
      const auto found = relocated.find(offset);
      add(found != relocated.end() ? found->second : held(holder.contents, offset));
    }
  }

  [[nodiscard]] static std::uint64_t held(std::string_view contents, std::uint64_t offset) {
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < ENTRY_SIZE; ++i) {
      const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(contents[offset + i]));
      value |= ELFT::TargetEndianness == llvm::support::little ? byte << (8 * i) : byte << (8 * (ENTRY_SIZE - 1 - i));
    }
    return value;
  }
};

}  // namespace kernel::binary
