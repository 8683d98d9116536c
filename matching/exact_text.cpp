/*
 * Spells instructions as the host shows them, with made-up location names masked, and hashes those
 * texts per function and per block. One writer produces the text of a single instruction into a
 * string its caller provides; the hashing passes reuse that string and feed it to FNV-1a. On
 * request the same pass gathers the addresses of strings that the operands name.
 */
#include "matching/exact_text.h"

#include <algorithm>

#include "analysis/location_prefixes.h"
#include "matching/fnv1a.h"
#include "matching/referenced_strings.h"

namespace kernel::matching {
namespace {

constexpr std::size_t TEXT_SIZE = 1024;
constexpr std::size_t OPERAND_SIZE = 512;
// An instruction has at most a handful of operands; the host gives an empty
// text past the last.
constexpr std::int32_t MAX_OPERANDS = 8;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return lower(a) == lower(b); });
}

// What a name or a number is made of, as the host spells them.
bool is_word_character(char c) {
  // With '@', '$', '?' and '.' included, a decorated name stays one word, and its prefix is looked
  // for at its beginning only.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
         c == '$' || c == '?' || c == '.';
}

}  // namespace

bool is_location_name(std::string_view word) {
  return std::any_of(LOCATION_NAME_PREFIXES.begin(), LOCATION_NAME_PREFIXES.end(),
                     [word](std::string_view prefix) { return starts_with_no_case(word, prefix); });
}

namespace {

void append_masked(std::string& out, std::string_view operand) {
  // For "[ebx+loc_401020]" this copies "[", keeps "ebx", copies "+", puts "@" for the location and
  // copies "]". A word has at least one character, so i advances on each turn.
  for (std::size_t i = 0; i < operand.size();) {
    if (!is_word_character(operand[i])) {
      out += operand[i++];
      continue;
    }
    std::size_t end = i;
    while (end < operand.size() && is_word_character(operand[end])) ++end;
    const std::string_view word = operand.substr(i, end - i);
    out += is_location_name(word) ? std::string_view("@") : word;
    i = end;
  }
}

// The exact text of the instruction at ea in place of out's text; the
// strings its operands name added to `strings`, unless null.
void write_exact_text(addr_t ea, std::string& out, std::vector<addr_t>* strings = nullptr) {
  out.clear();
  // All bits of the mask have to be set, not just some.
  if ((host_flags(ea) & CODE_FLAGS_MASK) != CODE_FLAGS_MASK) return;
  char mnemonic[TEXT_SIZE] = {};
  (void)host_mnemonic(ea, mnemonic, sizeof mnemonic);
  (void)host_plain_text(mnemonic, mnemonic, sizeof mnemonic);
  out += mnemonic;
  char operand[OPERAND_SIZE] = {};
  for (std::int32_t n = 0; n < MAX_OPERANDS; ++n) {
    // The buffer is shared by all operands; clearing it keeps the previous text from being read
    // again if the host writes nothing.
    operand[0] = '\0';
    (void)host_operand_text(ea, operand, sizeof operand, n);
    (void)host_plain_text(operand, operand, sizeof operand);
    if (operand[0] == '\0') break;
    // Has to see the operand unmasked, since masking drops the names it looks for.
    if (strings != nullptr) add_string_names(operand, *strings);
    out += n == 0 ? "\t" : ", ";
    append_masked(out, operand);
  }
}

}  // namespace

std::string masked_operand(std::string_view operand) {
  std::string out;
  append_masked(out, operand);
  return out;
}

std::string exact_text(addr_t ea) {
  std::string text;
  write_exact_text(ea, text);
  return text;
}

std::uint64_t exact_text_hash(const function_graph& graph) {
  std::uint64_t hash = FNV_OFFSET;
  std::string text;  // one room for every instruction's text
  for (std::int32_t i = 1; i <= graph.insn_count; ++i) {
    write_exact_text(graph.insns[i], text);
    // The line feed separates the texts: without it "ab", "c" and "a", "bc" would hash alike.
    hash = fnv1a(fnv1a(hash, text), '\n');
  }
  return hash;
}

exact_texts exact_texts_of(const function_graph& graph, bool with_strings) {
  exact_texts texts{.whole = FNV_OFFSET, .blocks = {}, .string_addresses = {}};
  std::string text;
  for (std::int32_t i = 1; i <= graph.insn_count; ++i) {
    const addr_t ea = graph.insns[i];
    // The first instruction opens a block even if it is no node, so that back() below has an
    // element to work on.
    if (i == 1 || graph.is_node(ea)) texts.blocks.push_back(FNV_OFFSET);
    write_exact_text(ea, text, with_strings ? &texts.string_addresses : nullptr);
    texts.whole = fnv1a(fnv1a(texts.whole, text), '\n');
    texts.blocks.back() = fnv1a(fnv1a(texts.blocks.back(), text), '\n');
  }
  return texts;
}

}  // namespace kernel::matching
