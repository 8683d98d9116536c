// What the side store of a region keeps for one item: its texts, and its
// bytes when they are its own rather than the image's. A large function has
// hundreds of thousands of them, each made on first ask and kept until its
// region goes, so they are packed into one block of their own: the lengths
// first, then the characters, one text after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kernel {

// What an item shows in a listing.
struct item_texts {
  std::string mnemonic;
  std::vector<std::string> operands;
  std::string line;  // tagged disassembly line
  friend bool operator==(const item_texts&, const item_texts&) = default;
};

class item_detail {
 public:
  item_detail() = default;  // no texts, no bytes
  item_detail(std::string_view mnemonic, std::span<const std::string> operands, std::string_view line,
              std::string_view bytes = {});
  explicit item_detail(const item_texts& texts, std::string_view bytes = {})
      : item_detail(texts.mnemonic, texts.operands, texts.line, bytes) {}

  [[nodiscard]] std::string_view mnemonic() const noexcept { return text(0); }
  [[nodiscard]] std::size_t operand_count() const noexcept;
  // Empty past the last operand.
  [[nodiscard]] std::string_view operand(std::size_t index) const noexcept;
  [[nodiscard]] std::vector<std::string> operands() const;
  [[nodiscard]] std::string_view line() const noexcept { return text(operand_count() + 1); }
  [[nodiscard]] std::string_view bytes() const noexcept { return text(operand_count() + 2); }
  [[nodiscard]] item_texts texts() const;

  friend bool operator==(const item_detail& a, const item_detail& b);

 private:
  // block_[0]: the number of operands; block_[1 + k]: where text k ends
  // (mnemonic, operands, line, bytes), counted from the first character,
  // which follows the last of these words. Null: all of them empty.
  std::unique_ptr<std::uint32_t[]> block_;

  [[nodiscard]] std::string_view text(std::size_t index) const noexcept;
};

}  // namespace kernel
