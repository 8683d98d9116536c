#include "matching/block_texts.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "matching/block_pairing.h"
#include "matching/exact_text.h"
#include "matching/fnv1a.h"
#include "matching/text_shape.h"

namespace kernel::matching {
namespace {

// A well-spread value for the n-th repeat of a hash (the finalizer of
// splitmix64), so that repeats do not collide with other blocks.
std::uint64_t repeat_of(std::uint64_t hash, std::uint64_t n) noexcept {
  std::uint64_t z = hash + n * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Equal hashes made distinct by their count so far, then sorted again.
void count_repeats(std::vector<std::uint64_t>& hashes) {
  std::sort(hashes.begin(), hashes.end());
  std::uint64_t previous = 0;
  std::uint64_t repeats = 0;
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    const std::uint64_t original = hashes[i];
    repeats = i > 0 && original == previous ? repeats + 1 : 0;
    previous = original;
    if (repeats > 0) hashes[i] = repeat_of(original, repeats);
  }
  std::sort(hashes.begin(), hashes.end());
}

// The normalized text of each instruction in turn: the digest's where it
// has one per code item, else normalized here.
class instruction_texts {
 public:
  instruction_texts(const function_graph& graph, const digested_texts& digested)
      : graph_(graph), digested_(digested), reuse_(lines_up(graph, digested)) {}

  // The text of insns[i], or nullopt when the item is not code.
  std::optional<std::string_view> text_of(addr_t ea) {
    if (reuse_) {
      if (!is_code(ea)) return std::nullopt;
      return digested_.text(next_++);
    }
    if (!graph_.normalize_insn(ea, buffer_)) return std::nullopt;
    return std::string_view(buffer_);
  }

 private:
  static bool is_code(addr_t ea) noexcept { return (host_flags(ea) & CODE_FLAGS_MASK) == CODE_FLAGS_MASK; }

  static bool lines_up(const function_graph& graph, const digested_texts& digested) {
    if (digested.lost) return false;
    std::size_t code_items = 0;
    for (std::int32_t i = 1; i <= graph.insn_count; ++i) code_items += is_code(graph.insns[i]) ? 1u : 0u;
    return code_items == digested.count();
  }

  const function_graph& graph_;
  const digested_texts& digested_;
  const bool reuse_;
  std::size_t next_ = 0;
  char buffer_[1024] = {};
};

}  // namespace

function_texts function_texts_of(const function_graph& graph, const digested_texts& digested,
                                 std::span<const std::uint64_t> exact_blocks) {
  function_texts texts{.blocks = {}, .shape = FNV_OFFSET, .pairing_keys = {}};
  instruction_texts each(graph, digested);
  std::uint64_t block = FNV_OFFSET;
  for (std::int32_t i = 1; i <= graph.insn_count; ++i) {
    const addr_t ea = graph.insns[i];
    if (i > 1 && graph.is_node(ea)) {
      texts.blocks.push_back(block);
      block = FNV_OFFSET;
    }
    if (const auto text = each.text_of(ea)) {
      block = fnv1a(block, *text);
      texts.shape = add_shape(texts.shape, *text);
    }
    block = fnv1a(block, '\n');
    texts.shape = fnv1a(texts.shape, '\n');
  }
  if (graph.insn_count > 0) texts.blocks.push_back(block);
  if (!exact_blocks.empty() && exact_blocks.size() == texts.blocks.size()) {
    texts.pairing_keys.reserve(texts.blocks.size());
    for (std::size_t b = 0; b < texts.blocks.size(); ++b) {
      texts.pairing_keys.push_back(pairing_key(texts.blocks[b], exact_blocks[b]));
    }
    count_repeats(texts.pairing_keys);
  }
  count_repeats(texts.blocks);
  return texts;
}

std::vector<block_text> block_texts_of(const function_graph& graph, const digested_texts& digested) {
  std::vector<block_text> blocks;
  instruction_texts each(graph, digested);
  for (std::int32_t i = 1; i <= graph.insn_count; ++i) {
    const addr_t ea = graph.insns[i];
    if (i == 1 || graph.is_node(ea)) blocks.push_back({.start = ea, .hash = FNV_OFFSET, .exact = FNV_OFFSET});
    std::uint64_t& block = blocks.back().hash;
    if (const auto text = each.text_of(ea)) block = fnv1a(block, *text);
    block = fnv1a(block, '\n');
    std::uint64_t& exact = blocks.back().exact;
    exact = fnv1a(fnv1a(exact, exact_text(ea)), '\n');
  }
  return blocks;
}

}  // namespace kernel::matching
