/*
 * Builds the JSON text that goes with the two pictures. The two sides pass through the same code,
 * which joins three sources by block: the change and partner by index, and the label lines by the
 * node title that equals the block's start. The pairing comes as a map from old to new only, so it
 * is inverted first to serve the new side. Label lines that are not instructions are dropped, and
 * the others are given both as shown and masked.
 */
#include "cli/diff_view_data.h"

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "common/hex_text.h"
#include "matching/exact_text.h"
#include "viewer/text_escaping.h"

namespace cli {
namespace {

namespace matching = kernel::matching;
using nlohmann::json;

// These words are part of the data's format: the page's script receives them as text, so renaming
// an enumerator must not change them.
const char* change_name(matching::block_change change) {
  switch (change) {
    case matching::block_change::unchanged: return "unchanged";
    case matching::block_change::changed: return "changed";
    case matching::block_change::added: return "added";
  }
  return "unchanged";
}

// The cast is needed because isxdigit is undefined for a negative char, which a byte above 0x7f
// can be.
bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "004015e1 mov     ebp, esp": the instruction after its address column;
// nullopt for a line that is no instruction (the block's own label, a name).
std::optional<std::string_view> instruction_of(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && is_hex_digit(line[digits])) ++digits;
  // In "004015e1 mov     ebp, esp" the digits end at 8, a blank follows and the text starts at 9.
  // A label such as "loc_4015e1:" stops at its first letter with 0 digits and is no instruction.
  if (digits < 8 || digits >= line.size() || line[digits] != ' ') return std::nullopt;
  const std::size_t text = line.find_first_not_of(' ', digits);
  if (text == std::string_view::npos) return std::nullopt;
  return line.substr(text);
}

// The mnemonic, one blank and the operands with the names made up for
// locations masked, as the exact texts that pair the blocks mask them.
std::string masked_instruction(std::string_view instruction) {
  const std::size_t blank = instruction.find(' ');
  if (blank == std::string_view::npos) return std::string(instruction);
  std::string masked(instruction.substr(0, blank));
  const std::size_t operands = instruction.find_first_not_of(' ', blank);
  // For "mov     ebp, esp" the blank is at 3 and the operands start at 8, so the padding shrinks
  // to one blank. A mnemonic followed only by blanks is returned alone.
  if (operands != std::string_view::npos) masked += " " + matching::masked_operand(instruction.substr(operands));
  return masked;
}

json lines_of(const viewer::gdl_node& node) {
  json lines = json::array();
  for (const viewer::label_line& line : node.label) {
    const std::string plain = line.plain_text();
    const auto instruction = instruction_of(plain);
    if (!instruction) continue;
    // Both forms pass through to_utf8 because dump() throws on a string that is not valid UTF-8.
    lines.push_back(json::array({viewer::to_utf8(*instruction), viewer::to_utf8(masked_instruction(*instruction))}));
  }
  return lines;
}

json side_json(const view_side& side, std::span<const matching::block_change> changes,
               const std::vector<std::optional<std::size_t>>& partners,
               std::span<const matching::block_text> other_blocks) {
  std::map<std::string, const viewer::gdl_node*> nodes;
  // With two nodes of one title the first is kept, as emplace does not overwrite. The graph
  // pointer must be set.
  for (const viewer::gdl_node& node : side.graph->nodes) nodes.emplace(node.title, &node);
  json blocks = json::array();
  for (std::size_t i = 0; i < side.blocks.size(); ++i) {
    const std::string id = kernel::hex8(side.blocks[i].start);
    const auto node = nodes.find(id);
    // An index into the other side's blocks, not an address; it is turned into that block's id
    // below, or into null for a block without a partner. A block that has no node in the picture
    // gets an empty list of lines.
    const auto& partner = partners[i];
    blocks.push_back({{"id", id},
                      {"change", change_name(changes[i])},
                      {"partner", partner ? json(kernel::hex8(other_blocks[*partner].start)) : json(nullptr)},
                      {"lines", node == nodes.end() ? json::array() : lines_of(*node->second)}});
  }
  return {{"entry", kernel::hex8(side.entry)}, {"blocks", std::move(blocks)}};
}

}  // namespace

std::string view_data_json(const view_side& old_side, const view_side& new_side,
                           const matching::block_changes& changes) {
  // Inverts the pairing: old partners {1, none, 0} with two new blocks give new partners {2, 0}.
  // New blocks that no old one names stay empty.
  std::vector<std::optional<std::size_t>> new_partners(new_side.blocks.size());
  for (std::size_t o = 0; o < changes.old_partners.size(); ++o) {
    if (changes.old_partners[o]) new_partners[*changes.old_partners[o]] = o;
  }
  const json data = {{"old", side_json(old_side, changes.old_blocks, changes.old_partners, new_side.blocks)},
                     {"new", side_json(new_side, changes.new_blocks, new_partners, old_side.blocks)}};
  return data.dump();
}

}  // namespace cli
