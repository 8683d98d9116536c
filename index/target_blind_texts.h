// A function's normalized texts with the targets of its calls and jumps
// left out. The text digest keeps a target's name where the file has one
// ("call compress2") and leaves out a made-up one ("call sub_2a20"), so the
// same code in a library with symbols and in a stripped program linked
// against it digests differently; without the targets it does not.
#pragma once

#include <array>
#include <cstdint>

#include "kernel/digested_texts.h"

namespace indexing {

// The texts as given, a call's or jump's reduced to its mnemonic.
kernel::digested_texts without_branch_targets(const kernel::digested_texts& texts);

// Whether every text is a call or jump to a named target: a function that
// only passes control on (a thunk, a tail call) is nothing but its targets.
bool only_branches(const kernel::digested_texts& texts);

// A 128-bit digest of all the texts, each ended by a line feed.
std::array<unsigned char, 16> texts_digest(const kernel::digested_texts& texts);

}  // namespace indexing
