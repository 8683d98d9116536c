// A form's answers: what each field holds, and reading a user's answer for
// a field.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/form_fields.h"
#include "kernel/host_state.h"

namespace kernel {

// The value a user's answer gives a field: a radio field's button index
// (its name compared without regard to case), a number field's decimal
// number within 32-bit signed range; none for any other answer.
std::optional<std::int32_t> answer_value(const form_field& field, std::string_view answer);

// How a field's value is shown: a radio field's button name, else the number.
std::string shown_value(const form_field& field, std::int32_t value);

// The choices a field offers, as a user would type them.
std::string choices_of(const form_field& field);

struct form_answers {
  std::vector<std::int32_t> values;    // per field, as the answer pointers held them
  std::vector<bool> answered;          // per field: written back when accepted

  // Reads the variables' values through the answer pointers.
  static form_answers read(std::span<const form_field> fields, std::span<void* const> pointers);
  // Writes the answered fields' values with each answer's width.
  void write(std::span<const form_field> fields, std::span<void* const> pointers) const;
  // Applies the settings in order; the first one the form cannot take is
  // described in the result, and nothing more is applied.
  std::optional<std::string> apply(std::span<const form_field> fields,
                                   std::span<const form_setting> settings);
  void answer(std::size_t field, std::int32_t value);
};

}  // namespace kernel
