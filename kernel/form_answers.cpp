/*
 * Holds a form's values between the caller's variables and the user's choices. `read` comes first,
 * since it gives both vectors one entry per field; `apply` and `answer` then replace values and
 * mark them, and `write` stores only the marked ones. Fields, values, marks and pointers share one
 * index, so the pointer span must be at least as long as the fields.
 */
#include "kernel/form_answers.h"

#include <charconv>

#include "host/ascii_case.h"

namespace kernel {
namespace {

// The whole text must be digits after an optional minus: "-7" gives -7, while "-", "+7" and "7x"
// give none. "2147483648" passes the digit test, but from_chars reports it out of range.
std::optional<std::int32_t> decimal_number(std::string_view text) {
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

std::string labels_of(std::span<const form_field> fields) {
  std::string labels;
  for (const form_field& field : fields) {
    labels += (labels.empty() ? "" : ", ") + field.label;
  }
  return labels;
}

}  // namespace

std::optional<std::int32_t> answer_value(const form_field& field, std::string_view answer) {
  if (field.kind == field_kind::number) {
    return decimal_number(answer);
  }
  if (field.kind == field_kind::radio) {
    // The answer is the button's position: with buttons "Solid" and "Dotted", "dotted" gives 1. Of
    // two buttons with the same name the first wins.
    for (std::size_t i = 0; i < field.buttons.size(); ++i) {
      if (ascii_lowered(field.buttons[i]) == ascii_lowered(answer)) {
        return static_cast<std::int32_t>(i);
      }
    }
  }
  return std::nullopt;
}

std::string shown_value(const form_field& field, std::int32_t value) {
  // The variable may hold an index past the last button, such as 7 with three buttons; it is then
  // shown as a number instead of indexing outside the vector.
  const bool button = field.kind == field_kind::radio && value >= 0 &&
                      static_cast<std::size_t>(value) < field.buttons.size();
  return button ? field.buttons[static_cast<std::size_t>(value)] : std::to_string(value);
}

std::string choices_of(const form_field& field) {
  switch (field.kind) {
    case field_kind::radio: {
      std::string choices;
      for (const std::string& button : field.buttons) {
        choices += (choices.empty() ? "" : ", ") + button;
      }
      return choices;
    }
    case field_kind::number:
      return "a decimal number within 32-bit signed range";
    case field_kind::other:
      break;
  }
  return "nothing this host can answer";
}

form_answers form_answers::read(std::span<const form_field> fields,
                                std::span<void* const> pointers) {
  // A field with a null pointer keeps 0, and so does one of kind `other`, whose pointer is never
  // read through.
  form_answers answers{.values = std::vector<std::int32_t>(fields.size(), 0),
                       .answered = std::vector<bool>(fields.size(), false)};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (pointers[i] == nullptr) {
      continue;
    }
    if (fields[i].kind == field_kind::radio) {
      answers.values[i] = *static_cast<const std::uint16_t*>(pointers[i]);
    } else if (fields[i].kind == field_kind::number) {
      answers.values[i] = *static_cast<const std::int32_t*>(pointers[i]);
    }
  }
  return answers;
}

void form_answers::write(std::span<const form_field> fields,
                         std::span<void* const> pointers) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Fields nobody answered are skipped, so their variables are left untouched.
    if (!answered[i] || pointers[i] == nullptr) {
      continue;
    }
    if (fields[i].kind == field_kind::radio) {
      *static_cast<std::uint16_t*>(pointers[i]) = static_cast<std::uint16_t>(values[i]);
    } else if (fields[i].kind == field_kind::number) {
      *static_cast<std::int32_t*>(pointers[i]) = values[i];
    }
  }
}

std::optional<std::string> form_answers::apply(std::span<const form_field> fields,
                                               std::span<const form_setting> settings) {
  for (const form_setting& setting : settings) {
    const std::string shown = "--set " + setting.field + "=" + setting.value + ": ";
    std::size_t index = 0;
    // Both names go through `comparable`, so "edge-type" finds "Edge Type"; the first of equal
    // labels is taken.
    while (index < fields.size() && comparable(fields[index].label) != comparable(setting.field)) {
      ++index;
    }
    if (index == fields.size()) {
      return shown + "the form has no field \"" + setting.field + "\" (its fields: " +
             labels_of(fields) + ")";
    }
    const form_field& field = fields[index];
    const std::optional<std::int32_t> value = answer_value(field, setting.value);
    if (!value) {
      return shown + "the form field \"" + field.label + "\" takes " +
             (field.kind == field_kind::radio ? "one of: " : "") + choices_of(field);
    }
    // Settings applied before a failing one stay in `values`, but reach the caller's variables
    // only through `write`. A later setting for the same field replaces the earlier.
    answer(index, *value);
  }
  return std::nullopt;
}

void form_answers::answer(std::size_t field, std::int32_t value) {
  values[field] = value;
  answered[field] = true;
}

}  // namespace kernel
