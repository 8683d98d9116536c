#include "kernel/form_prompt.h"

#include <istream>
#include <ostream>
#include <string>

namespace kernel {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// False at the end of input.
bool ask(const form_field& field, std::size_t index, form_answers& answers, std::istream& in,
         std::ostream& out) {
  while (true) {
    out << field.label << " (" << choices_of(field) << ") [" << shown_value(field, answers.values[index])
        << "]: " << std::flush;
    std::string line;
    if (!std::getline(in, line)) {
      out << '\n';
      return false;
    }
    const std::string_view answer = trimmed(line);
    if (answer.empty()) {
      return true;
    }
    if (const std::optional<std::int32_t> value = answer_value(field, answer)) {
      answers.answer(index, *value);
      return true;
    }
    out << "  \"" << answer << "\" is not " << (field.kind == field_kind::radio ? "one of: " : "")
        << choices_of(field) << '\n';
  }
}

}  // namespace

void prompt_form(std::span<const form_field> fields, form_answers& answers, std::istream& in,
                 std::ostream& out) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].kind != field_kind::other && !ask(fields[i], i, answers, in, out)) {
      return;
    }
  }
}

}  // namespace kernel
