/*
 * Packs an item's texts into one block of 32-bit words: a count word, one end offset per text,
 * then the characters without separators. Constructors taking separate texts gather them into
 * views, size the block, allocate it and fill it through the same packing routine that serves room
 * owned by a caller. Reading goes the other way, from two neighbouring offsets to a view into the
 * block. Such views last only as long as the block does, whoever owns it.
 */
#include "kernel/item_detail.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kernel {
namespace {

// Texts besides the operands: the mnemonic, the line and the bytes.
constexpr std::size_t OTHER_TEXTS = 3;
// In the first word, beside the number of operands.
constexpr std::uint32_t LINE_LEFT_OUT = std::uint32_t{1} << 31;
constexpr std::size_t FEW_OPERANDS = 16;

std::uint32_t length_within_block(std::size_t length) {
  if (length > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("an item's texts exceed 4 GB");
  return static_cast<std::uint32_t>(length);
}

}  // namespace

item_detail::item_detail(std::string_view mnemonic, std::span<const std::string> operands, std::string_view line,
                         std::string_view bytes)
    : item_detail(mnemonic, operands, line, bytes, line_kept::yes) {}

item_detail item_detail::without_line(std::string_view mnemonic, std::span<const std::string> operands,
                                      std::string_view bytes) {
  return {mnemonic, operands, {}, bytes, line_kept::no};
}

item_detail::item_detail(std::string_view mnemonic, std::span<const std::string> operands, std::string_view line,
                         std::string_view bytes, line_kept kept) {
  // Views of the operands, on the stack for as many as an instruction has.
  std::array<std::string_view, FEW_OPERANDS> few;
  std::vector<std::string_view> many;
  const bool fits = operands.size() <= few.size();
  if (!fits) many.resize(operands.size());
  // The views only need to live until the assignment below ends, since packing copies the
  // characters. More than 16 operands go to the vector.
  const std::span<std::string_view> views = fits ? std::span(few).first(operands.size()) : std::span(many);
  std::copy(operands.begin(), operands.end(), views.begin());
  *this = item_detail(item_text_views{.mnemonic = mnemonic, .operands = views, .line = line, .bytes = bytes,
                                      .line_left_out = kept == line_kept::no});
}

item_detail::item_detail(const item_text_views& texts) {
  const std::size_t words = block_words(texts);
  if (words == 0) return;
  owned_ = std::make_unique_for_overwrite<std::uint32_t[]>(words);
  // The packed detail only shows the block, so its pointer is taken while owned_ keeps the memory
  // alive.
  block_ = packed_into({owned_.get(), words}, texts).block_;
}

std::size_t item_detail::block_words(const item_text_views& texts) {
  // No texts at all take no block; a line left out takes one, to say so.
  if (!texts.line_left_out && texts.mnemonic.empty() && texts.operands.empty() && texts.line.empty() &&
      texts.bytes.empty()) {
    return 0;
  }
  // The count shares its word with the flag in bit 31, so it must stay below that bit.
  if (texts.operands.size() >= LINE_LEFT_OUT) throw std::length_error("an item has too many operands");
  std::size_t characters = texts.mnemonic.size() + texts.line.size() + texts.bytes.size();
  for (const std::string_view operand : texts.operands) characters += operand.size();
  // Characters are rounded up to whole words. For "mov" with operands "eax" and "1", no line and
  // no bytes, that is 1 + 2 + 3 + (7 + 3) / 4 = 8 words.
  return 1 + texts.operands.size() + OTHER_TEXTS + (characters + 3) / 4;
}

item_detail item_detail::packed_into(std::span<std::uint32_t> room, const item_text_views& texts) {
  if (room.empty()) return {};
  const std::size_t words = 1 + texts.operands.size() + OTHER_TEXTS;
  room[0] = length_within_block(texts.operands.size()) | (texts.line_left_out ? LINE_LEFT_OUT : 0);
  char* out = reinterpret_cast<char*>(room.data() + words);
  std::size_t end = 0;
  std::size_t k = 0;
  const auto append = [&](std::string_view text) {
    if (!text.empty()) std::memcpy(out + end, text.data(), text.size());  // an empty one may have no data
    end += text.size();
    // Stores where the text ends, even when it is empty, so that every text keeps its slot. The
    // example above gives 3, 6, 7, 7, 7.
    room[1 + k++] = length_within_block(end);
  };
  append(texts.mnemonic);
  for (const std::string_view operand : texts.operands) append(operand);
  append(texts.line);
  append(texts.bytes);
  return showing(room);
}

// The raw pointer must be cleared by hand: a defaulted move would leave the other detail showing a
// block it no longer owns.
item_detail::item_detail(item_detail&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), owned_(std::move(other.owned_)) {}

item_detail& item_detail::operator=(item_detail&& other) noexcept {
  block_ = std::exchange(other.block_, nullptr);
  owned_ = std::move(other.owned_);
  return *this;
}

std::span<const std::uint32_t> item_detail::block() const noexcept {
  if (block_ == nullptr) return {};
  const std::size_t words = 1 + operand_count() + OTHER_TEXTS;
  // The last offset is the total number of characters, so the block's size follows from its own
  // words: 6 + (7 + 3) / 4 = 8 in the example.
  return {block_, words + (block_[words - 1] + 3) / 4};
}

item_detail item_detail::showing(std::span<const std::uint32_t> block) noexcept {
  item_detail shown;
  if (!block.empty()) shown.block_ = block.data();
  return shown;
}

std::size_t item_detail::operand_count() const noexcept { return block_ ? block_[0] & ~LINE_LEFT_OUT : 0; }

bool item_detail::has_line() const noexcept { return block_ == nullptr || (block_[0] & LINE_LEFT_OUT) == 0; }

std::string_view item_detail::operand(std::size_t index) const noexcept {
  // Without the bound, the index just past the last operand would return the line, and the next
  // one the bytes.
  return index < operand_count() ? text(1 + index) : std::string_view();
}

std::vector<std::string> item_detail::operands() const {
  std::vector<std::string> all;
  all.reserve(operand_count());
  for (std::size_t i = 0; i < operand_count(); ++i) all.emplace_back(operand(i));
  return all;
}

item_texts item_detail::texts() const {
  return {.mnemonic = std::string(mnemonic()), .operands = operands(), .line = std::string(line())};
}

std::string_view item_detail::text(std::size_t index) const noexcept {
  if (!block_) return {};
  const std::size_t words = 1 + operand_count() + OTHER_TEXTS;
  const char* characters = reinterpret_cast<const char*>(block_ + words);
  // A text starts where the one before it ends, and the first at 0. Operand 1 of the example is
  // text 2, from 6 to 7: "1".
  const std::uint32_t start = index == 0 ? 0 : block_[index];
  return {characters + start, block_[1 + index] - start};
}

bool operator==(const item_detail& a, const item_detail& b) {
  // Equal counts come first, as they make text k mean the same in both. Comparing texts rather
  // than words also ignores the unset padding after the last character.
  if (a.operand_count() != b.operand_count() || a.has_line() != b.has_line()) return false;
  for (std::size_t k = 0; k < a.operand_count() + OTHER_TEXTS; ++k) {
    if (a.text(k) != b.text(k)) return false;
  }
  return true;
}

}  // namespace kernel
