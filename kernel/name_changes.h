// Names given anew to functions, as texts that already name them are
// rewritten: every whole word that is an old name becomes the new one.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace kernel {

// Old name -> new name.
using name_changes = std::unordered_map<std::string, std::string>;

// The text with each whole word (letters, digits, '_', '$', '.', '@', '?')
// that `changes` holds replaced; the address of a tagged line's address
// tag is no part of the word after it.
std::string with_names_changed(std::string_view text, const name_changes& changes);

}  // namespace kernel
