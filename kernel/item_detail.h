// What the side store of a region keeps for one item: its texts, and its
// bytes when they are its own rather than the image's. A large function has
// hundreds of thousands of them, each made on first ask and kept until its
// region goes, so they are packed into one block: the lengths first, then
// the characters, one text after another. A detail owns its block, or
// shows one that its region's store keeps (see item_details).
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

// Texts to be packed into a detail's block, as views of their makers'
// room: operands given so take no string each.
struct item_text_views {
  std::string_view mnemonic;
  std::span<const std::string_view> operands;
  std::string_view line;
  std::string_view bytes;
  bool line_left_out = false;  // as without_line makes them
};

class item_detail {
 public:
  item_detail() = default;  // no texts, no bytes
  item_detail(std::string_view mnemonic, std::span<const std::string> operands, std::string_view line,
              std::string_view bytes = {});
  explicit item_detail(const item_texts& texts, std::string_view bytes = {})
      : item_detail(texts.mnemonic, texts.operands, texts.line, bytes) {}
  // Texts made for work that shows no listing: the line is left out, to be
  // made again where one is asked for after all.
  [[nodiscard]] static item_detail without_line(std::string_view mnemonic, std::span<const std::string> operands,
                                                std::string_view bytes = {});
  // A detail that owns a block of these texts.
  explicit item_detail(const item_text_views& texts);
  // A detail moved from shows nothing.
  item_detail(item_detail&& other) noexcept;
  item_detail& operator=(item_detail&& other) noexcept;
  item_detail(const item_detail&) = delete;
  item_detail& operator=(const item_detail&) = delete;
  ~item_detail() = default;

  [[nodiscard]] std::string_view mnemonic() const noexcept { return text(0); }
  [[nodiscard]] std::size_t operand_count() const noexcept;
  // Empty past the last operand.
  [[nodiscard]] std::string_view operand(std::size_t index) const noexcept;
  [[nodiscard]] std::vector<std::string> operands() const;
  [[nodiscard]] std::string_view line() const noexcept { return text(operand_count() + 1); }
  // False for a detail made without its line, whose line() is empty.
  [[nodiscard]] bool has_line() const noexcept;
  [[nodiscard]] std::string_view bytes() const noexcept { return text(operand_count() + 2); }
  [[nodiscard]] item_texts texts() const;

  // The words of the block, to be kept elsewhere; empty when there are no texts.
  [[nodiscard]] std::span<const std::uint32_t> block() const noexcept;
  // A detail that shows `block` (the words of another detail's block, kept
  // as long as this detail is read) without owning it.
  [[nodiscard]] static item_detail showing(std::span<const std::uint32_t> block) noexcept;
  // The words the block of these texts takes: 0 where they take none.
  [[nodiscard]] static std::size_t block_words(const item_text_views& texts);
  // Packs the texts into `room`, of block_words(texts) words, and shows it.
  [[nodiscard]] static item_detail packed_into(std::span<std::uint32_t> room, const item_text_views& texts);

  friend bool operator==(const item_detail& a, const item_detail& b);

 private:
  enum class line_kept : bool { no, yes };
  item_detail(std::string_view mnemonic, std::span<const std::string> operands, std::string_view line,
              std::string_view bytes, line_kept kept);

  // block_[0]: the number of operands, and LINE_LEFT_OUT for a detail
  // without its line; block_[1 + k]: where text k ends
  // (mnemonic, operands, line, bytes), counted from the first character,
  // which follows the last of these words. Null: all of them empty.
  const std::uint32_t* block_ = nullptr;
  std::unique_ptr<std::uint32_t[]> owned_;  // the block, when this detail owns it

  [[nodiscard]] std::string_view text(std::size_t index) const noexcept;
};

}  // namespace kernel
