// The fields of a form text in the host's form language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kernel {

enum class field_kind {
  radio,   // a group of <name:R> buttons ended by ">>"; answer: 16-bit unsigned index
  number,  // <:D:...>; answer: 32-bit signed
  other,   // a control this host does not answer; it still takes an answer pointer
};

struct form_field {
  field_kind kind = field_kind::other;
  std::string label;                 // "Edge Type", without its colon
  std::vector<std::string> buttons;  // a radio group's, in the order of the text
};

// The fields in the order of the text, one per answer pointer.
std::vector<form_field> read_form_fields(std::string_view form);

// A label or name as --set compares it: lower case, without blanks and hyphens.
std::string comparable(std::string_view name);

}  // namespace kernel
