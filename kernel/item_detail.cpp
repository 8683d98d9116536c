#include "kernel/item_detail.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kernel {
namespace {

// Texts besides the operands: the mnemonic, the line and the bytes.
constexpr std::size_t OTHER_TEXTS = 3;

std::uint32_t length_within_block(std::size_t length) {
  if (length > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("an item's texts exceed 4 GB");
  return static_cast<std::uint32_t>(length);
}

}  // namespace

item_detail::item_detail(std::string_view mnemonic, std::span<const std::string> operands, std::string_view line,
                         std::string_view bytes) {
  if (mnemonic.empty() && operands.empty() && line.empty() && bytes.empty()) return;
  std::vector<std::string_view> texts;
  texts.reserve(operands.size() + OTHER_TEXTS);
  texts.push_back(mnemonic);
  texts.insert(texts.end(), operands.begin(), operands.end());
  texts.push_back(line);
  texts.push_back(bytes);
  std::size_t characters = 0;
  for (const std::string_view t : texts) characters += t.size();
  const std::size_t words = 1 + texts.size();
  block_ = std::make_unique_for_overwrite<std::uint32_t[]>(words + (characters + 3) / 4);
  block_[0] = length_within_block(operands.size());
  char* out = reinterpret_cast<char*>(block_.get() + words);
  std::size_t end = 0;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (!texts[k].empty()) std::memcpy(out + end, texts[k].data(), texts[k].size());  // an empty one may have no data
    end += texts[k].size();
    block_[1 + k] = length_within_block(end);
  }
}

std::size_t item_detail::operand_count() const noexcept { return block_ ? block_[0] : 0; }

std::string_view item_detail::operand(std::size_t index) const noexcept {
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
  const char* characters = reinterpret_cast<const char*>(block_.get() + words);
  const std::uint32_t start = index == 0 ? 0 : block_[index];
  return {characters + start, block_[1 + index] - start};
}

bool operator==(const item_detail& a, const item_detail& b) {
  if (a.operand_count() != b.operand_count()) return false;
  for (std::size_t k = 0; k < a.operand_count() + OTHER_TEXTS; ++k) {
    if (a.text(k) != b.text(k)) return false;
  }
  return true;
}

}  // namespace kernel
