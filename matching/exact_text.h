// An instruction as the host shows it, every number kept: the mnemonic and
// each operand, with the names the host makes up for locations
// ("loc_401020", "dword_40A010", "offset") masked, since they change
// whenever code or data moves. Two instructions of equal exact text do the
// same where their normalized texts are equal too; the normalized text of
// the text digest leaves out displacements, immediates and scales, so a
// function whose struct offsets moved keeps its digest but not its exact
// text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/function_graph.h"
#include "host/host.h"

namespace kernel::matching {

// Whether a word begins with the prefix of a name the host makes up for a
// location (the normalizer's prefixes, compared without regard to case).
bool is_location_name(std::string_view word);

// An operand's text with each word that begins with a location name's
// prefix replaced by "@" ("[rax+@+8]" for "[rax+dword_40A010+8]").
std::string masked_operand(std::string_view operand);

// The instruction at ea: its mnemonic, then a tab and each operand masked,
// with ", " between them. Empty where ea is no code.
std::string exact_text(addr_t ea);

// A 64-bit hash (FNV-1a) of the exact texts of an analysed function's
// instructions in discovery order, each ended by a line feed: equal when
// the instructions are, every number included.
std::uint64_t exact_text_hash(const function_graph& graph);

struct exact_texts {
  std::uint64_t whole = 0;  // exact_text_hash's
  // One per block, in the order of the instruction list, of its own
  // instructions' exact texts, each ended by a line feed.
  std::vector<std::uint64_t> blocks;
  // Where asked for: the strings the operands name (see
  // referenced_strings.h), in the order of the instruction list.
  std::vector<addr_t> string_addresses;
};

// All from one pass over the instructions.
exact_texts exact_texts_of(const function_graph& graph, bool with_strings);

}  // namespace kernel::matching
