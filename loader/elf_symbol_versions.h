// The versions an ELF file gives the symbols it defines, in the names as
// binutils prints them: "glob@@GLIBC_2.27" for a symbol's default version,
// "glob@GLIBC_2.2.5" for one that only programs linked against it reach.
// Two definitions of one name in two versions are two functions, and each
// name is then held once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <llvm/BinaryFormat/ELF.h>
#include <llvm/ADT/Optional.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Object/ELF.h>
#include <llvm/Support/Error.h>

namespace kernel::binary {

template <class ELFT>
class elf_symbol_versions {
 public:
  using file = llvm::object::ELFFile<ELFT>;
  using section_header = typename ELFT::Shdr;

  // The versions of the symbols of `table`; none where the file has no
  // version table for it. A damaged version table gives none, with the
  // problem in `problem`.
  static std::optional<elf_symbol_versions> of(const file& elf, const section_header& table, std::string& problem) {
    auto sections = elf.sections();
    if (!sections) {
      problem = llvm::toString(sections.takeError());
      return std::nullopt;
    }
    const section_header* versions = nullptr;
    const section_header* definitions = nullptr;
    const section_header* needs = nullptr;
    const auto table_index = static_cast<std::uint32_t>(&table - sections->begin());
    for (const section_header& section : *sections) {
      if (section.sh_type == llvm::ELF::SHT_GNU_versym && section.sh_link == table_index) versions = &section;
      if (section.sh_type == llvm::ELF::SHT_GNU_verdef) definitions = &section;
      if (section.sh_type == llvm::ELF::SHT_GNU_verneed) needs = &section;
    }
    if (versions == nullptr || definitions == nullptr) return std::nullopt;
    auto indices = elf.template getSectionContentsAsArray<typename ELFT::Versym>(*versions);
    if (!indices) {
      problem = llvm::toString(indices.takeError());
      return std::nullopt;
    }
    auto map = elf.loadVersionMap(needs, definitions);
    if (!map) {
      problem = llvm::toString(map.takeError());
      return std::nullopt;
    }
    return elf_symbol_versions(elf, *indices, std::move(*map));
  }

  // The defined symbol at `index` of the table with its version: none where
  // it has none (a local symbol, one of the file's base version) or its
  // entry is missing.
  [[nodiscard]] std::optional<std::string> versioned(std::string_view name, std::size_t index) const {
    if (index >= indices_.size()) return std::nullopt;
    bool is_default = false;
    auto version = elf_->getSymbolVersionByIndex(indices_[index].vs_index, is_default, map_, llvm::None);
    if (!version) {
      llvm::consumeError(version.takeError());
      return std::nullopt;
    }
    if (version->empty()) return std::nullopt;
    std::string named(name);
    named += is_default ? "@@" : "@";
    named += version->str();
    return named;
  }

 private:
  using version_map = llvm::SmallVector<llvm::Optional<llvm::object::VersionEntry>, 0>;

  elf_symbol_versions(const file& elf, llvm::ArrayRef<typename ELFT::Versym> indices, version_map map)
      : elf_(&elf), indices_(indices), map_(std::move(map)) {}

  const file* elf_;
  llvm::ArrayRef<typename ELFT::Versym> indices_;
  mutable version_map map_;  // the lookup takes it by reference, and reads it only
};

}  // namespace kernel::binary
